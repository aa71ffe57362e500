/*
 * Builds a native save dialog with one filter for each table format, shows it and returns at once.
 * The path arrives later through the response handler, and a cancelled dialog calls nothing.
 */
#include "app/table_file_chooser.h"

#include <gtkmm/dialog.h>

#include "export/save.h"

namespace jdsales {

Glib::RefPtr<Gtk::FileChooserNative> ChooseTableFile(Gtk::Window& parent, const std::string& title,
                                                     const std::string& suggestedName,
                                                     std::function<void(const std::string& path)> chosen) {
  Glib::RefPtr<Gtk::FileChooserNative> chooser =
      Gtk::FileChooserNative::create(title, parent, Gtk::FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
  chooser->set_modal(true);
  chooser->set_do_overwrite_confirmation(true);
  chooser->set_current_name(suggestedName);
  auto xlsx = Gtk::FileFilter::create();
  xlsx->set_name("Excel 工作簿 (*.xlsx)");
  xlsx->add_pattern("*.xlsx");
  chooser->add_filter(xlsx);
  auto csv = Gtk::FileFilter::create();
  csv->set_name("CSV 文件 (*.csv)");
  csv->add_pattern("*.csv");
  chooser->add_filter(csv);
  // The chooser is held weakly here: the caller's reference keeps it.
  Gtk::FileChooserNative* raw = chooser.get();
  chooser->signal_response().connect([raw, csv, chosen = std::move(chosen)](int response) {
    if (response != Gtk::RESPONSE_ACCEPT) return;
    std::string path = raw->get_filename();
    // A known ending wins over the filter: "sales.xlsx" stays as it is even under the CSV filter.
    // Otherwise "sales" becomes "sales.csv" under that filter and "sales.xlsx" under any other
    // choice.
    if (!ExportFormatForPath(path)) path += raw->get_filter() == csv ? ".csv" : ".xlsx";
    chosen(path);
  });
  chooser->show();
  return chooser;
}

}  // namespace jdsales
