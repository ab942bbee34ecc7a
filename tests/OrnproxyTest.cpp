#include "LoopbackServers.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testing_support;
using testing::HasSubstr;

namespace {

class OrnproxyTest : public testing::Test {
protected:
    ClearedProxyEnvironment m_NoProxies;
    LoopbackHttpServer m_Scripts{[](const HttpRequest&) {
        return HttpResponse{200,
                            {},
                            "function FindProxyForURL(url, host) {"
                            "  return host == 'in.corp.test' ? 'DIRECT' : 'PROXY gw.test:81'; }"};
    }};
};

TEST_F(OrnproxyTest, ShowsTheSourceTheTraceAndTheDecisionForEachUrl) {
    ScopedEnv script("auto_proxy", m_Scripts.Url("/proxy.pac"));
    const RunResult result =
        RunTool("ornproxy", {"http://www.example.test/", "http://in.corp.test/"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Settings from the environment"));
    EXPECT_THAT(result.out, HasSubstr("PAC script:       " + m_Scripts.Url("/proxy.pac")));
    EXPECT_THAT(result.out, HasSubstr("Determining proxy using explicitly specified PAC file URL"));
    EXPECT_THAT(result.out, HasSubstr("http://www.example.test/\n"));
    EXPECT_THAT(result.out, HasSubstr("=> proxy gw.test:81\n"));
    EXPECT_THAT(result.out, HasSubstr("=> direct\n"));
}

TEST_F(OrnproxyTest, AUrlWithoutDecisionExitsWithOne) {
    const RunResult none = RunTool("ornproxy", {"http://www.example.test/"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_THAT(none.out, HasSubstr("Auto proxy failed and no manual settings found"));
    EXPECT_THAT(none.out, HasSubstr("=> no decision"));

    ScopedEnv manual("http_proxy", "http://user:secret@p.corp:3128/");
    const RunResult manualOnly = RunTool("ornproxy", {"http://a.test/"});
    EXPECT_EQ(manualOnly.exitCode, 0);
    EXPECT_THAT(manualOnly.out, HasSubstr("manual proxies:   http=p.corp:3128"));
    EXPECT_THAT(manualOnly.out, testing::Not(HasSubstr("secret")));
}

TEST_F(OrnproxyTest, UsageAndHelp) {
    EXPECT_EQ(RunTool("ornproxy", {}).exitCode, 2);
    const RunResult help = RunTool("ornproxy", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("auto_proxy"));
}

} // namespace
