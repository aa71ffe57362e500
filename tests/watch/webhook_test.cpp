// Work-chat messages: the URL checks, the JSON body of each shape, the
// setting file, and sending to a real HTTPS receiver on loopback with
// certificate checking on, including receivers that stall, fail, redirect
// or reject the message.
#include "watch/webhook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "support/https_server.h"
#include "support/test_ca.h"
#include "support/test_paths.h"
#include "watch/bot_reply.h"

namespace jdsales::watch {
namespace {

using nlohmann::json;

TEST(CheckWebhookUrl, TakesOnlyPlainHttpsUrls) {
  // The cases pin down that the scheme is matched in any letter case, that a port, a login part or
  // a path does not count as a host, and that spaces, line breaks, quotes and non-ASCII characters
  // are refused even in an otherwise good address.
  const struct {
    std::string url;
    UrlProblem expected;
  } cases[] = {
      {"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=693a91f6-7xxx-4bc4-97a0-0ec2sifa5aaa", UrlProblem::kNone},
      {"HTTPS://open.feishu.cn/open-apis/bot/v2/hook/abc", UrlProblem::kNone},
      {"https://127.0.0.1:8443/hook", UrlProblem::kNone},
      {"https://[::1]:8443/hook", UrlProblem::kNone},
      {"http://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=1", UrlProblem::kNotHttps},
      {"ftp://example.test/", UrlProblem::kNotHttps},
      {"qyapi.weixin.qq.com/send", UrlProblem::kNotHttps},
      {"", UrlProblem::kNotHttps},
      {"https://", UrlProblem::kNoHost},
      {"https:///path", UrlProblem::kNoHost},
      {"https://:443/path", UrlProblem::kNoHost},
      {"https://user@/path", UrlProblem::kNoHost},
      {"https://example.test/a b", UrlProblem::kBadCharacters},
      {"https://example.test/\n", UrlProblem::kBadCharacters},
      {"https://example.test/\"x", UrlProblem::kBadCharacters},
      {"https://例子.测试/", UrlProblem::kBadCharacters},
      {"https://example.test/" + std::string(kMaxWebhookUrlBytes, 'a'), UrlProblem::kTooLong},
  };
  for (const auto& c : cases) {
    // The address is shortened in the failure message, as one of the cases is longer than the
    // length limit.
    EXPECT_EQ(CheckWebhookUrl(c.url), c.expected) << c.url.substr(0, 80);
  }
  EXPECT_EQ(CheckWebhookUrl("https://e.test/" + std::string(kMaxWebhookUrlBytes - 15, 'a')), UrlProblem::kNone);
}

TEST(WebhookFormat, WordsRoundTrip) {
  for (const WebhookFormat format : {WebhookFormat::kMsgtype, WebhookFormat::kMsgType}) {
    EXPECT_EQ(ParseWebhookFormat(WebhookFormatWord(format)), format);
  }
  // The round trip alone would pass with any two distinct words. These are fixed because setting
  // files contain them, so a changed word would make existing files unreadable.
  EXPECT_EQ(WebhookFormatWord(WebhookFormat::kMsgtype), "msgtype");
  EXPECT_EQ(WebhookFormatWord(WebhookFormat::kMsgType), "msg_type");
  // Words are matched exactly, including their case.
  EXPECT_FALSE(ParseWebhookFormat("MSGTYPE"));
  EXPECT_FALSE(ParseWebhookFormat(""));
  EXPECT_FALSE(ParseWebhookFormat("markdown"));
}

// The shapes the two kinds of bot read, whatever the text holds.
json Expected(WebhookFormat format, const std::string& text) {
  // For the text "hi" this gives {"msg_type":"text","content":{"text":"hi"}}, the other format
  // {"msgtype":"text","text":{"content":"hi"}}. Not only the first key differs: the inner names
  // swap places too.
  if (format == WebhookFormat::kMsgType) return {{"msg_type", "text"}, {"content", {{"text", text}}}};
  return {{"msgtype", "text"}, {"text", {{"content", text}}}};
}

TEST(WebhookBody, AnyTextReadsBackExactly) {
  // Texts that are easy to get wrong when escaping: quotes next to backslashes, control bytes
  // including a NUL in the middle, characters outside the basic plane, and no text at all. The NUL
  // is appended as a counted string, because a literal would end there.
  const std::string texts[] = {
      "jdsales：2 个关注商品销量变化较大\n小米手环 (100) 1200 → 1800 (+50%)",
      "quotes \" and \\ backslashes \\\" and /slashes/",
      std::string("controls \x01\x02\x1f\x7f tab\t cr\r nul") + std::string(1, '\0') + "end",
      "emoji 😀 and U+2028 \u2028 U+FEFF \uFEFF",
      "",
  };
  for (const WebhookFormat format : {WebhookFormat::kMsgtype, WebhookFormat::kMsgType}) {
    for (const std::string& text : texts) {
      const std::string body = WebhookBody(format, text);
      // JSON forbids raw control characters inside strings, so 0x01 has to appear as an escape;
      // the body is also expected to have no line breaks between its parts. The cast keeps UTF-8
      // bytes above 0x7f from counting as negative where char is signed.
      for (const char c : body) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << body;
      // Parsed values are compared, so key order and the choice of escapes don't matter.
      EXPECT_EQ(json::parse(body), Expected(format, text)) << body;
    }
  }
}

// Bytes that are not UTF-8 must not make a body no bot can read.
TEST(WebhookBody, BrokenUtf8BecomesReplacementCharacters) {
  // The literal is split because a hex escape takes in every hex digit that follows: "\xffb" would
  // be read as one escape and not as a byte and a letter.
  const std::string broken =
      "a\xff"
      "b\xe4\xb8"
      "c\xed\xa0\x80"
      "d\xc0\xaf";
  const std::string body = WebhookBody(WebhookFormat::kMsgtype, broken);
  const json parsed = json::parse(body);
  // One replacement per bad byte: the lone 0xff gives one, the cut character two, the encoded
  // surrogate three and the overlong form two. The letters between them survive, so a bad sequence
  // doesn't swallow its neighbours.
  EXPECT_EQ(parsed["text"]["content"], "a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFDd\uFFFD\uFFFD");
}

// What a bot answers: only its own top-level code counts, in whichever of
// the spellings bots use.
TEST(ReadBotReply, TopLevelCodesDecide) {
  // Codes inside nested objects or lists are ignored, and an empty or non-JSON reply is no
  // rejection. A code may be negative or a number in quotes. A reply cut off within its message
  // still rejects, but without a reason, and a 1000-character reason is cut to 300 plus an
  // ellipsis.
  const struct {
    std::string reply;
    bool rejected;
    std::string reason;
  } cases[] = {
      {R"({"errcode":0,"errmsg":"ok"})", false, ""},
      {R"({"code":0,"msg":"success","data":{"code":5}})", false, ""},
      {R"({"StatusCode":0,"StatusMessage":"success"})", false, ""},
      {"ok", false, ""},
      {"", false, ""},
      {R"({"data":{"errcode":1},"list":[{"code":2}],"errcode":0})", false, ""},
      {R"({"errcode":93000,"errmsg":"invalid webhook url"})", true, "invalid webhook url"},
      {R"( { "code" : 19001 , "msg" : "token \"bad\"\n\u4e0d\u5bf9" } )", true, "token \"bad\"\n不对"},
      {R"({"msg":"frequency limited","code":"11232"})", true, "frequency limited"},
      {R"({"errcode":-1,"errmsg":"system busy","data":"x"})", true, "system busy"},
      {R"({"errcode":310000,"errmsg":"keywords not in content)", true, ""},
      {R"({"errcode":45009,"errmsg":")" + std::string(1000, 'x') + R"("})", true, std::string(300, 'x') + "…"},
  };
  for (const auto& c : cases) {
    const BotVerdict verdict = ReadBotReply(c.reply);
    EXPECT_EQ(verdict.rejected, c.rejected) << c.reply;
    EXPECT_EQ(verdict.reason, c.reason) << c.reply;
  }
}

// Gives each test an empty folder of its own; the setting file itself does not exist until the
// test creates it.
class WebhookFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/jdsales-webhook-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    path_ = folder_ + "/webhook";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
  std::string path_;
};

TEST_F(WebhookFileTest, RoundTripPrivately) {
  // Even with a umask that would leave it open to all.
  const mode_t old = ::umask(0);
  // The second round writes over the file of the first, so replacing an existing setting is tested
  // along with creating one.
  for (const WebhookFormat format : {WebhookFormat::kMsgType, WebhookFormat::kMsgtype}) {
    const WebhookSetting setting{"https://open.feishu.cn/open-apis/bot/v2/hook/0f3c-11", format};
    ASSERT_TRUE(WriteWebhookSetting(path_, setting));
    const ReadSetting read = ReadWebhookSetting(path_);
    EXPECT_EQ(read.status, SettingStatus::kRead);
    EXPECT_EQ(read.setting, setting);
    struct stat info {};
    // lstat looks at the path itself, so a link put in place of the file would show its own mode
    // and not its target's.
    ASSERT_EQ(::lstat(path_.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits together with set-user-id,
    // set-group-id and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
  ::umask(old);
  EXPECT_EQ(std::filesystem::directory_iterator(folder_)->path(), path_) << "no temporary left behind";

  EXPECT_TRUE(RemoveWebhookSetting(path_));
  EXPECT_EQ(ReadWebhookSetting(path_).status, SettingStatus::kMissing);
  // Removing a setting that is already gone counts as success, so callers need not check for it
  // first.
  EXPECT_TRUE(RemoveWebhookSetting(path_));
}

TEST_F(WebhookFileTest, UnusableUrlIsNeverWritten) {
  ASSERT_TRUE(WriteWebhookSetting(path_, {"https://example.test/old", WebhookFormat::kMsgtype}));
  EXPECT_FALSE(WriteWebhookSetting(path_, {"http://example.test/new", WebhookFormat::kMsgtype}));
  // The file is read line by line, so an address with a line break in it would add a line of its
  // own to the setting.
  EXPECT_FALSE(WriteWebhookSetting(path_, {"https://example.test/x\nmsg_type", WebhookFormat::kMsgtype}));
  // Both refused writes have to leave the earlier setting in place, neither emptied nor removed.
  EXPECT_EQ(ReadWebhookSetting(path_).setting.url, "https://example.test/old");
}

TEST_F(WebhookFileTest, DamagedOrStrangeFilesAreReported) {
  // A good file is exactly two lines, the format word and the address, each ended by LF or CR LF.
  // The final line end is required, so a file cut short within its address is noticed. The large
  // case has an address of more than a million bytes, and the last one passes its length, 10, so
  // that its NUL bytes are kept.
  const struct {
    std::string content;
    SettingStatus expected;
  } cases[] = {
      {"msgtype\nhttps://example.test/hook\n", SettingStatus::kRead},
      {"msg_type\r\nhttps://example.test/hook\r\n", SettingStatus::kRead},
      {"", SettingStatus::kDamaged},
      {"msgtype\n", SettingStatus::kDamaged},
      {"msgtype\nhttps://example.test/hook", SettingStatus::kDamaged},
      {"markdown\nhttps://example.test/hook\n", SettingStatus::kDamaged},
      {"msgtype\nhttp://example.test/hook\n", SettingStatus::kDamaged},
      {"msgtype\nhttps://example.test/hook\nmore\n", SettingStatus::kDamaged},
      {"msgtype\nhttps://example.test/" + std::string(1 << 20, 'a') + "\n", SettingStatus::kDamaged},
      {std::string("\x89PNG\r\n\x1a\n\0\0", 10), SettingStatus::kDamaged},
  };
  for (const auto& c : cases) {
    test::WriteFile(path_, c.content);
    // Only the first 60 bytes go into the failure message, because of the very large case.
    EXPECT_EQ(ReadWebhookSetting(path_).status, c.expected) << c.content.substr(0, 60);
  }
}

TEST_F(WebhookFileTest, LinksAndFoldersAreNotFollowed) {
  const std::string real = folder_ + "/real";
  // The target holds a valid setting, so the failure below can come only from the link and not
  // from the content.
  test::WriteFile(real, "msgtype\nhttps://example.test/hook\n");
  std::filesystem::create_symlink(real, path_);
  EXPECT_EQ(ReadWebhookSetting(path_).status, SettingStatus::kUnreadable);
  // This removes the link and not its target, and frees the name for the folder.
  std::filesystem::remove(path_);
  std::filesystem::create_directory(path_);
  EXPECT_EQ(ReadWebhookSetting(path_).status, SettingStatus::kUnreadable);
}

// A loopback bot. Every handler records what reached it.
class WebhookSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The receiver's certificate comes from the test's own authority, which has to be made known
    // before the first send.
    SetExtraCaFileForTests(test::CaFile());
    auto& s = server_.server();
    s.set_keep_alive_timeout(1);  // the shared pool holds connections open
    // Handlers run on the server's threads while the test reads the list, so both go through the
    // mutex. Each handler keeps its own copy of this function.
    const auto record = [this](const httplib::Request& req) {
      std::lock_guard lock(mutex_);
      received_.push_back(req);
    };
    s.Post("/hook", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content(R"({"errcode":0,"errmsg":"ok"})", "application/json; charset=utf-8");
    });
    s.Post("/feishu", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content(R"({"StatusCode":0,"StatusMessage":"success","code":0,"data":{},"msg":"success"})",
                      "application/json; charset=utf-8");
    });
    s.Post("/stall", [this, record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // Taken only after record has returned, because the mutex is not recursive. The wait gives
      // it up again, so the test can read what arrived while this handler is stalled.
      std::unique_lock lock(mutex_);
      // The 20 seconds are an upper bound; normally TearDown ends the wait earlier. The flag is
      // tested as well as the signal, so a release that comes before the wait is not lost.
      released_.wait_for(lock, std::chrono::seconds(20), [this] { return release_; });
      res.set_content("{}", "application/json; charset=utf-8");
    });
    s.Post("/fail", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = 500;
      // The body claims success on purpose: the HTTP status has to win over it.
      res.set_content(R"({"errcode":0})", "application/json; charset=utf-8");
    });
    s.Post("/redirect", [this, record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_redirect(server_.Url("/elsewhere"), 302);
    });
    s.Post("/elsewhere", [record](const httplib::Request& req, httplib::Response&) { record(req); });
    // A client that follows a 302 commonly turns POST into GET, so both methods are recorded to
    // catch either kind of follow-up.
    s.Get("/elsewhere", [record](const httplib::Request& req, httplib::Response&) { record(req); });
    s.Post("/reject", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content(R"({"errcode":93000,"errmsg":"invalid webhook url"})", "application/json; charset=utf-8");
    });
    s.Post("/reject-code", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content(R"({"code":19001,"msg":"param invalid: incoming webhook access token invalid","data":{}})",
                      "application/json; charset=utf-8");
    });
    s.Post("/huge", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // 256 KiB of spaces before the braces make 262146 bytes of valid JSON, far above the 4096
      // the tests allow, so only the size can be the reason to give up.
      res.set_content(std::string(256 * 1024, ' ') + "{}", "application/json; charset=utf-8");
    });
    server_.Start();
  }

  void TearDown() override {
    {
      // The flag is set under the lock and signalled before Stop, so a handler still waiting in
      // /stall can finish rather than hold up the end of the test.
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    server_.Stop();
  }

  // Returns a copy, so the caller can go through it without the lock while handlers go on adding.
  std::vector<httplib::Request> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    for (const auto& req : Received()) paths.push_back(req.path);
    return paths;
  }

  test::HttpsServer server_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  std::vector<httplib::Request> received_;
};

// Contains non-ASCII text, a line break and quotes, so it arrives unchanged only if the body was
// escaped and encoded properly.
const std::string kText = "jdsales：1 个关注商品销量变化较大\n\"小米\" (100) 1200 → 1800 (+50%)";

TEST_F(WebhookSendTest, EachShapeArrivesAsSent) {
  const struct {
    WebhookFormat format;
    std::string path;
  } cases[] = {{WebhookFormat::kMsgtype, "/hook"}, {WebhookFormat::kMsgType, "/feishu"}};
  for (const auto& c : cases) {
    const SendResult result = SendWebhook({server_.Url(c.path), c.format}, kText);
    EXPECT_TRUE(result.ok()) << result.detail;
    EXPECT_EQ(result.status, 200);
  }
  const auto received = Received();
  // Fatal, because the loop below indexes both entries. The sends ran one after the other, so the
  // requests stand in the order of the cases.
  ASSERT_EQ(received.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& req = received[i];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, cases[i].path);
    EXPECT_EQ(req.get_header_value("Content-Type"), "application/json; charset=utf-8");
    // The bot's address is all that identifies the sender; no cookies or credentials from
    // elsewhere in the program may travel with the message.
    EXPECT_FALSE(req.has_header("Cookie"));
    EXPECT_FALSE(req.has_header("Authorization"));
    EXPECT_EQ(json::parse(req.body), Expected(cases[i].format, kText));
  }
}

TEST_F(WebhookSendTest, FailuresAreTyped) {
  SendLimits small;
  small.connectMs = 2000;
  small.totalMs = 500;
  small.maxReplyBytes = 4096;
  // Replies with status 200 can still be rejections, and only those carry the bot's words in the
  // detail. /nowhere has no handler, so the server answers 404 by itself.
  const struct {
    std::string path;
    SendFailure failure;
    int status;
    std::string detail;
  } cases[] = {
      {"/fail", SendFailure::kHttpStatus, 500, ""},
      {"/redirect", SendFailure::kRedirected, 302, ""},
      {"/reject", SendFailure::kRejected, 200, "invalid webhook url"},
      {"/reject-code", SendFailure::kRejected, 200, "param invalid: incoming webhook access token invalid"},
      {"/nowhere", SendFailure::kHttpStatus, 404, ""},
  };
  for (const auto& c : cases) {
    const SendResult result = SendWebhook({server_.Url(c.path), WebhookFormat::kMsgtype}, kText, small);
    EXPECT_EQ(result.failure, c.failure) << c.path;
    EXPECT_EQ(result.status, c.status) << c.path;
    EXPECT_EQ(result.detail, c.detail) << c.path;
  }
  // The redirect's target never heard of the message.
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/fail", "/redirect", "/reject", "/reject-code"}));
}

TEST_F(WebhookSendTest, StalledOrEndlessReceiverIsCutOff) {
  SendLimits small;
  small.connectMs = 2000;
  // Half a second against a handler that may hold its answer for 20 seconds, so the sender's own
  // limit has to end the wait.
  small.totalMs = 500;
  small.maxReplyBytes = 4096;
  const SendResult stalled = SendWebhook({server_.Url("/stall"), WebhookFormat::kMsgtype}, kText, small);
  EXPECT_EQ(stalled.failure, SendFailure::kNoReply);
  // The total limit and the transfer's own timeout can both end such a wait, and which comes first
  // is not fixed, so either is accepted.
  EXPECT_TRUE(stalled.http == HttpFailure::kDeadline || stalled.http == HttpFailure::kTimeout)
      << static_cast<int>(stalled.http);
  EXPECT_FALSE(stalled.detail.empty());

  const SendResult huge = SendWebhook({server_.Url("/huge"), WebhookFormat::kMsgtype}, kText, small);
  EXPECT_EQ(huge.failure, SendFailure::kNoReply);
  // The size limit has its own failure value, which keeps an oversized reply apart from a slow
  // one.
  EXPECT_EQ(huge.http, HttpFailure::kSizeLimit);
}

TEST_F(WebhookSendTest, UnsafeUrlSendsNothing) {
  // Points to the running receiver's real port, so the refusal comes from the scheme and not from
  // an unreachable host.
  const std::string plain = "http://127.0.0.1:" + std::to_string(server_.port()) + "/hook";
  for (const std::string& url : {plain, server_.Url("/hook x"), std::string()}) {
    const SendResult result = SendWebhook({url, WebhookFormat::kMsgtype}, kText);
    EXPECT_EQ(result.failure, SendFailure::kBadUrl) << url;
  }
  // Each address fails the URL check, so no request may have arrived from any of them.
  EXPECT_TRUE(Received().empty());
}

TEST_F(WebhookSendTest, UntrustedCertificateIsNoReply) {
  SetExtraCaFileForTests("");
  const SendResult result = SendWebhook({server_.Url("/hook"), WebhookFormat::kMsgtype}, kText);
  // Set again before the results are checked, because the setting belongs to the process and not
  // to this fixture.
  SetExtraCaFileForTests(test::CaFile());
  EXPECT_EQ(result.failure, SendFailure::kNoReply);
  EXPECT_EQ(result.http, HttpFailure::kCertificate);
  // The certificate is checked during the TLS handshake, before any HTTP is sent, so the receiver
  // must not have seen the message.
  EXPECT_TRUE(Received().empty());
}

}  // namespace
}  // namespace jdsales::watch
