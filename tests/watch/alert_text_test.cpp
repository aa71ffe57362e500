// The words of the alert messages: which alerts are told, in which order,
// how many lines, and the texts for an expired login and the work chat.
#include "watch/alert_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace jdsales::watch {
namespace {

using history::Alert;
using history::AlertKind;

// A product's change between two runs. The kind follows from the figures, with equal ones counted
// as a rise, so tests need not keep the two in step.
Alert Move(std::string sku, std::string name, int64_t previous, int64_t latest) {
  Alert alert;
  alert.kind = latest >= previous ? AlertKind::kRise : AlertKind::kFall;
  alert.sku = std::move(sku);
  alert.name = std::move(name);
  alert.previousFigure = previous;
  alert.latestFigure = latest;
  // The moves in these tests all exceed this; the nearest is 300 → 201, a fall of 33%.
  alert.thresholdPercent = 30;
  return alert;
}

Alert OfKind(AlertKind kind) {
  Alert alert;
  alert.kind = kind;
  // No expected message body below contains this detail, so the exact comparisons also show that
  // it is left out.
  alert.detail = "HTTP 500";
  return alert;
}

Alert MostlyFailed(int64_t failed, int64_t total) {
  Alert alert = OfKind(AlertKind::kMostlyFailed);
  alert.failedLines = failed;
  alert.totalLines = total;
  return alert;
}

TEST(RunAlertMessage, BiggestMoveFirstWhateverItsDirection) {
  // Listed out of order on purpose. The expected order goes by the size of the change without its
  // sign: from zero, 90, 50, 33. The title counts the 4 products and not the failed run, whose
  // line comes last.
  const std::vector<Alert> alerts = {
      Move("100", "小米手环", 1200, 1800),  // +50%
      Move("200", "", 1000, 100),           // -90%
      Move("300", "新品", 0, 15),           // from nothing: first
      MostlyFailed(25, 40),
      Move("400", "充电宝", 300, 201),  // -33%
  };
  const AlertMessage message = RunAlertMessage(alerts);
  EXPECT_EQ(message.title, "jdsales：4 个关注商品销量变化较大");
  EXPECT_EQ(message.body,
            "新品 (300) 0 → 15 (从 0 起)\n"
            "200 1000 → 100 (-90%)\n"
            "小米手环 (100) 1200 → 1800 (+50%)\n"
            "充电宝 (400) 300 → 201 (-33%)\n"
            "本次查询 40 行中 25 行失败");
}

TEST(RunAlertMessage, LinesBeyondTheLimitAreCounted) {
  std::vector<Alert> alerts;
  // Gives rises of 100% to 500%, smallest first, so the message has to reverse them. With a limit
  // of 2, sku5 and sku4 are shown and the other 3 are only counted, while the title still says 5.
  for (int i = 1; i <= 5; ++i) alerts.push_back(Move("sku" + std::to_string(i), "", 100, 100 + 100 * i));
  const AlertMessage message = RunAlertMessage(alerts, 2);
  EXPECT_EQ(message.title, "jdsales：5 个关注商品销量变化较大");
  EXPECT_EQ(message.body,
            "sku5 100 → 600 (+500%)\n"
            "sku4 100 → 500 (+400%)\n"
            "另有 3 个…");
}

TEST(RunAlertMessage, OnlyAMostlyFailedRun) {
  // Without a product move the title tells of the failed run instead, and the webhook alert adds
  // no text.
  const std::vector<Alert> alerts = {MostlyFailed(30, 31), OfKind(AlertKind::kWebhookFailed)};
  const AlertMessage message = RunAlertMessage(alerts);
  EXPECT_EQ(message.title, "jdsales：本次查询大多失败");
  EXPECT_EQ(message.body, "本次查询 31 行中 30 行失败");
}

TEST(RunAlertMessage, EmptyWithoutMovesOrFailedRuns) {
  EXPECT_TRUE(RunAlertMessage({}).empty());
  // These kinds give no text here, even together, so the message is as empty as for no alerts.
  const std::vector<Alert> others = {OfKind(AlertKind::kLoginExpired), OfKind(AlertKind::kWebhookFailed),
                                     OfKind(AlertKind::kRunSkipped)};
  const AlertMessage message = RunAlertMessage(others);
  EXPECT_TRUE(message.empty());
  EXPECT_EQ(message.body, "");
}

// A name with line breaks must not break the one-line-per-product layout,
// and a long name is cut at a character boundary.
TEST(RunAlertMessage, NamesStayOnOneLine) {
  // 20 characters over the 40 that are kept before the "…".
  const std::string longName(60, 'a');
  // 45 characters, but 135 bytes in UTF-8. The expected text keeps 40 of them (120 bytes), so the
  // limit has to count characters; a cut at 40 bytes would split one.
  const std::string chinese =
      "京东自营旗舰店正品保障全国联保官方授权经销商热销爆款限时特惠买一送一包邮到家七天无理由退换";
  // Each control character becomes one blank, so "\r\t" leaves two in the expected name.
  const std::vector<Alert> alerts = {Move("1", "第一行\n第二行\r\t尾", 100, 300), Move("2", longName, 100, 250),
                                     Move("3", chinese, 100, 200)};
  const AlertMessage message = RunAlertMessage(alerts);
  EXPECT_EQ(
      message.body,
      "第一行 第二行  尾 (1) 100 → 300 (+200%)\n" + std::string(40, 'a') +
          "… (2) 100 → 250 (+150%)\n"
          "京东自营旗舰店正品保障全国联保官方授权经销商热销爆款限时特惠买一送一包邮到家七天… (3) 100 → 200 (+100%)");
}

TEST(LoginExpiredMessage, SaysWhatStoppedAndWhatToDo) {
  const AlertMessage message = LoginExpiredMessage();
  // Looks for key words only, so the rest of the wording can change without breaking the test.
  EXPECT_NE(message.title.find("登录已过期"), std::string::npos);
  EXPECT_NE(message.body.find("重新登录"), std::string::npos);
  EXPECT_NE(message.body.find("点击"), std::string::npos);
}

TEST(ChatText, TitleThenBody) {
  EXPECT_EQ(ChatText({"标题", "一\n二"}), "标题\n一\n二");
  // The line break belongs between title and body: with an empty body none may trail the title,
  // and an empty message gives empty text.
  EXPECT_EQ(ChatText({"标题", ""}), "标题");
  EXPECT_EQ(ChatText({}), "");
}

}  // namespace
}  // namespace jdsales::watch
