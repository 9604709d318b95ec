// Turning client bytes into a request record: the request line, parameters, cookies, the
// document and credentials, and the codings under them.

#include "web/http_request.h"

#include <gtest/gtest.h>

#include "web/html_escape.h"
#include "web/http_error.h"
#include "web/http_status.h"
#include "web/request_origin.h"
#include "web/url_coding.h"

namespace vantrel {
namespace {

TEST(RequestLineTest, SplitsMethodUriAndVersion) {
  struct Case {
    const char* line;
    const char* command;
    const char* uri;
    const char* version;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1", "GET", "/", "HTTP/1.1"},
      {"post /a%20b?x=1 HTTP/1.0", "POST", "/a%20b?x=1", "HTTP/1.0"},
      {"GET /with blank HTTP/1.1", "GET", "/with blank", "HTTP/1.1"},
      {"GET HTTP/1.1", "GET", "", "HTTP/1.1"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseRequestLine(c.line);
    ASSERT_TRUE(parsed) << c.line;
    EXPECT_EQ(parsed->command, c.command) << c.line;
    EXPECT_EQ(parsed->uri, c.uri) << c.line;
    EXPECT_EQ(parsed->version, c.version) << c.line;
  }
  EXPECT_FALSE(ParseRequestLine("GET"));
  EXPECT_FALSE(ParseRequestLine(""));
}

TEST(RequestLineTest, MethodKindIgnoresCase) {
  EXPECT_EQ(CommandTypeOf("get"), HttpCommandType::kGet);
  EXPECT_EQ(CommandTypeOf("Head"), HttpCommandType::kHead);
  EXPECT_EQ(CommandTypeOf("OPTIONS"), HttpCommandType::kOptions);
  EXPECT_EQ(CommandTypeOf("PATCH"), HttpCommandType::kUnknown);
}

TEST(CodingTest, UrlDecodeKeepsBrokenEscapes) {
  EXPECT_EQ(UrlDecode("a%20b%3d%3D"), "a b==");
  EXPECT_EQ(UrlDecode("100%"), "100%");
  EXPECT_EQ(UrlDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(UrlDecode("%C3%A9"), "\xC3\xA9");
}

TEST(CodingTest, Base64) {
  EXPECT_EQ(Base64Decode("YWRtaW46cHc="), "admin:pw");
  EXPECT_EQ(Base64Decode("YTpiOmM"), "a:b:c");
  EXPECT_EQ(Base64Decode(""), "");
  EXPECT_FALSE(Base64Decode("YW Rt"));
  EXPECT_FALSE(Base64Decode("YW*t"));
}

TEST(CodingTest, EscapeHtmlCoversMarkupAndBothQuotes) {
  EXPECT_EQ(EscapeHtml("<script>alert('x')</script>"),
            "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;");
  EXPECT_EQ(EscapeHtml("a\" onclick=\"b&c"), "a&quot; onclick=&quot;b&amp;c");
  EXPECT_EQ(EscapeHtml("C:\\ftp\\home"), "C:\\ftp\\home");
}

TEST(CodingTest, ResponseTexts) {
  EXPECT_EQ(ResponseText(200), "OK");
  EXPECT_EQ(ResponseText(413), "Request Entity To Long");
  EXPECT_EQ(ResponseText(505), "HTTP version not supported");
  EXPECT_EQ(ResponseText(100), "Continue");
  EXPECT_EQ(ResponseText(418), "Unknown Response Code");
  EXPECT_EQ(ResponseText(0), "Unknown Response Code");
}

HttpRequestInfo Request(std::string uri, std::vector<std::string> headers = {},
                        std::string body = {}) {
  HttpRequestInfo request;
  request.uri = std::move(uri);
  request.raw_headers = std::move(headers);
  request.body = std::move(body);
  return request;
}

TEST(InterpretRequestTest, ParametersComeFromQueryAndFormBody) {
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    std::vector<std::string> params;
  };
  const Case cases[] = {
      {"form body and query",
       {"Content-Type: application/x-www-form-urlencoded"},
       {"user=a b", "pass=x&y", "q=1"}},
      {"content type ignores case and charset",
       {"content-type: Application/X-WWW-Form-Urlencoded; charset=UTF-8"},
       {"user=a b", "pass=x&y", "q=1"}},
      {"other content type: query only", {"Content-Type: text/plain"}, {"q=1"}},
      {"no content type: query only", {}, {"q=1"}},
  };
  for (const auto& c : cases) {
    auto request = Request("/p?q=1", c.headers, "user=a+b&pass=x%26y");
    InterpretRequest(request, true);
    EXPECT_EQ(request.params.Lines(), c.params) << c.name;
    EXPECT_EQ(request.uri, "/p") << c.name;
    EXPECT_EQ(request.query_params, "q=1") << c.name;
    EXPECT_EQ(request.form_params, "user=a+b&pass=x%26y") << c.name;
    EXPECT_EQ(request.unparsed_params, "user=a+b&pass=x%26y&q=1") << c.name;
  }
}

TEST(InterpretRequestTest, ParameterEdges) {
  auto empty_piece = Request("/?a=1&&b=");
  InterpretRequest(empty_piece, true);
  EXPECT_EQ(empty_piece.params.Lines(), (std::vector<std::string>{"a=1", "", "b="}));
  EXPECT_EQ(empty_piece.params.Value("B"), "");
  EXPECT_EQ(empty_piece.params.Value("A"), "1");

  auto none = Request("/");
  InterpretRequest(none, true);
  EXPECT_TRUE(none.params.Empty());

  auto unparsed = Request("/?a=1");
  InterpretRequest(unparsed, false);
  EXPECT_TRUE(unparsed.params.Empty());
  EXPECT_EQ(unparsed.unparsed_params, "a=1");
}

TEST(InterpretRequestTest, CookiesFromEveryCookieHeader) {
  auto request = Request("/", {"Cookie: a=1; HTTPSESSIONID=abc", "cookie:b=2;;c=3=4 "});
  InterpretRequest(request, true);
  EXPECT_EQ(request.cookies.Lines(),
            (std::vector<std::string>{"a=1", "HTTPSESSIONID=abc", "b=2", "c=3=4"}));
  EXPECT_EQ(request.cookies.Value("c"), "3=4");
}

TEST(InterpretRequestTest, Document) {
  struct Case {
    const char* uri;
    const char* document;
  };
  const Case cases[] = {
      {"/a%20b/c+d", "/a b/c+d"},
      {"*", "*"},
      {"http://example.org/x%2Fy", "/x/y"},
      {"HTTP://example.org", "/"},
  };
  for (const auto& c : cases) {
    auto request = Request(c.uri);
    InterpretRequest(request, true);
    EXPECT_EQ(request.document, c.document) << c.uri;
  }
  auto absolute = Request("http://example.org:8080/x");
  InterpretRequest(absolute, true);
  EXPECT_EQ(absolute.Header("host"), "example.org:8080");
  auto with_host = Request("http://example.org/x", {"Host: other"});
  InterpretRequest(with_host, true);
  EXPECT_EQ(with_host.Header("Host"), "other");
  EXPECT_EQ(with_host.raw_headers.size(), 1u);
}

TEST(InterpretRequestTest, BasicAuthorization) {
  auto basic = Request("/", {"Authorization: basic YWRtaW46cDp3"});
  InterpretRequest(basic, true);
  EXPECT_TRUE(basic.auth_exists);
  EXPECT_EQ(basic.auth_username, "admin");
  EXPECT_EQ(basic.auth_password, "p:w");

  auto none = Request("/", {"Authorization: "});
  InterpretRequest(none, true);
  EXPECT_FALSE(none.auth_exists);

  auto digest = Request("/", {"Authorization: Digest username=\"a\""});
  try {
    InterpretRequest(digest, true);
    FAIL() << "an unsupported scheme accepted";
  } catch (const HttpRefusal&) {
    FAIL() << "an unsupported scheme gets no reply at all";
  } catch (const HttpError& failure) {
    EXPECT_STREQ(failure.what(), "Unsupported authorization scheme.");
  }

  auto garbled = Request("/", {"Authorization: Basic !!!"});
  try {
    InterpretRequest(garbled, true);
    FAIL() << "garbled credentials accepted";
  } catch (const HttpRefusal& refusal) {
    EXPECT_EQ(refusal.ResponseNo(), 400);
  }
}

TEST(RequestOriginTest, OnlyPagesOfTheSameHostAndPortAreTheSameOrigin) {
  struct Case {
    std::vector<std::string> headers;
    bool other;
  };
  const Case cases[] = {
      {{"Host: 127.0.0.1:4993"}, false},  // no browser: nothing to judge
      {{"Host: 127.0.0.1:4993", "Origin: http://127.0.0.1:4993"}, false},
      {{"Host: Admin.Example:4993", "Origin: HTTP://admin.example:4993"}, false},
      {{"Host: admin.example", "Origin: http://admin.example:80"}, false},
      {{"Host: admin.example", "Origin: https://admin.example"}, false},  // through a proxy
      {{"Host: [::1]:4993", "Origin: http://[::1]:4993"}, false},
      {{"Host: 127.0.0.1:4993", "Referer: http://127.0.0.1:4993/?viewmember=x#top"}, false},
      {{"Host: 127.0.0.1:4993", "Referer: http://user:pw@127.0.0.1:4993/"}, false},
      {{"Host: 127.0.0.1:4993", "Origin: http://evil.example"}, true},
      {{"Host: 127.0.0.1:4993", "Origin: http://127.0.0.1:4994"}, true},
      {{"Host: 127.0.0.1:4993", "Origin: http://127.0.0.1"}, true},
      {{"Host: 127.0.0.1:4993", "Origin: http://127.0.0.1:4993.evil.example"}, true},
      {{"Host: 127.0.0.1:4993", "Origin: null"}, true},
      {{"Host: 127.0.0.1:4993", "Origin: file:///tmp/form.html"}, true},
      {{"Host: 127.0.0.1:4993", "Referer: http://evil.example/127.0.0.1:4993"}, true},
      {{"Host: 127.0.0.1:4993", "Referer: http://127.0.0.1:4993@evil.example/"}, true},
      // Origin rules over Referer when both are present.
      {{"Host: 127.0.0.1:4993", "Origin: http://evil.example", "Referer: http://127.0.0.1:4993/"},
       true},
      {{"Origin: http://127.0.0.1:4993"}, true},  // no Host to compare with
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComesFromOtherOrigin(Request("/", c.headers)), c.other)
        << ::testing::PrintToString(c.headers);
  }
}

}  // namespace
}  // namespace vantrel
