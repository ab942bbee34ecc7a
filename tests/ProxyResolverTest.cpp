#include "ScriptedProxyPlatform.h"
#include "TestSupport.h"
#include "proxy/ProxyEnvironment.h"
#include "proxy/WinAutoProxy.h"

#include <OrnUtil/Log.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using OrnUtil::CLog;
using namespace OrnUtil::proxy;
using namespace testing_support;
using testing::HasSubstr;
using testing::Not;

namespace {

int Occurrences(const std::string& text, const std::string& piece) {
    int count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// A resolver on a scripted platform, logging at DEBUG into a captured stream.
class Resolver : public testing::Test {
protected:
    TempDir m_Dir;
    ScopedEnv m_AppData{"APPDATA", m_Dir.Path()};
    std::shared_ptr<ProxyScript> m_Script = std::make_shared<ProxyScript>();
    std::unique_ptr<WinAutoProxy> m_Resolver;
    std::unique_ptr<CapturedLog> m_Log;

    void SetUp() override {
        ASSERT_TRUE(CLog::Init(""));
        ASSERT_TRUE(CLog::ReportingLevel(APP, DEBUG));
        m_Log = std::make_unique<CapturedLog>();
        m_Resolver =
            std::make_unique<WinAutoProxy>(std::make_unique<ScriptedProxyPlatform>(m_Script));
    }
    void TearDown() override {
        m_Resolver.reset();
        m_Log.reset();
        CLog::Shutdown();
    }

    // The proxy for the URL, or "<none>" when the resolver could not decide.
    std::string Lookup(const std::string& url = "http://host.example/x") {
        std::string proxy = "left over";
        const bool decided = m_Resolver->GetProxyForUrl(url, proxy);
        return decided ? proxy : "<none>";
    }
    std::string Log() const { return m_Log->Text(); }
};

TEST_F(Resolver, ManualSettingsAloneOpenNoSessionAndAreTracedOnTheFirstLookupOnly) {
    m_Script->settings.proxyList = "http=proxy.corp:8080;https=secure.corp:8443";
    m_Script->settings.bypassList = "*.intranet";
    EXPECT_FALSE(m_Resolver->LookupAttempted());
    EXPECT_EQ(Lookup(), "proxy.corp:8080");
    EXPECT_TRUE(m_Resolver->LookupAttempted());
    EXPECT_EQ(Lookup("https://host.example/"), "secure.corp:8443");
    EXPECT_EQ(Lookup("http://wiki.intranet/"), "");
    EXPECT_EQ(Lookup("ftp://host.example/"), "");
    EXPECT_EQ(m_Script->sessionsOpened, 0);
    EXPECT_THAT(m_Log->Lines(),
                testing::ElementsAre(testing::MatchesRegex(
                    "[0-9:.]{12} INFO   [0-9a-f]+:class WinAutoProxy:[0-9]+:"
                    "WinAutoProxy::GetProxyForUrl:Manual proxy settings used: proxy = "
                    "proxy\\.corp:8080")));

    // Settings are read afresh on every lookup.
    m_Script->settings.proxyList = "other.corp:3128";
    EXPECT_EQ(Lookup(), "other.corp:3128");
}

TEST_F(Resolver, NothingConfiguredGivesNoDecisionAndOneMessage) {
    EXPECT_EQ(Lookup(), "<none>");
    EXPECT_EQ(Lookup(), "<none>");
    EXPECT_EQ(Occurrences(Log(), "Auto proxy failed and no manual settings found"), 1);
    EXPECT_EQ(m_Script->sessionsOpened, 0);

    // Settings that cannot be read enter the automatic branch, which finds nothing to run.
    m_Script->readFails = true;
    m_Script->settings.proxyList = "ignored.corp:1";
    EXPECT_EQ(Lookup(), "<none>");
    EXPECT_EQ(m_Script->sessionsOpened, 1);
    EXPECT_TRUE(m_Script->queries.empty());
}

TEST_F(Resolver, AnUnreadableConfigurationIsTracedOnTheFirstLookup) {
    m_Script->readFails = true;
    EXPECT_EQ(Lookup(), "<none>");
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("GetProxy failed, falling back to manual settings"));
    EXPECT_LT(log.find("GetProxy failed"), log.find("Auto proxy failed and no manual settings"));
}

TEST_F(Resolver, SelectionPassesOverFailedProxiesUntilTheTagsAreCleared) {
    m_Script->settings.autoDetect = true;
    m_Script->settings.proxyList = "manual.corp:1";
    m_Script->discoveryAnswers = {ProxyScript::List("a:80;b:80")};
    EXPECT_EQ(Lookup(), "a:80");
    m_Resolver->ProxyFailure("a:80");
    EXPECT_EQ(Lookup(), "b:80");
    m_Resolver->ProxyFailure("b:80");
    EXPECT_EQ(Lookup(), "manual.corp:1");
    m_Resolver->ProxyFailure("manual.corp:1");
    EXPECT_EQ(Lookup(), "<none>") << "the manual proxy is tagged too";
    m_Resolver->ProxySuccess("b:80");
    EXPECT_EQ(Lookup(), "b:80") << "a success tag replaces the failure tag";
    m_Resolver->ClearProxyFailures();
    EXPECT_EQ(Lookup(), "a:80");
    EXPECT_THAT(Log(), HasSubstr("WinAutoProxy::ProxyFailure:Unable to use proxy a:80"));
}

TEST_F(Resolver, DirectDecidesOnlyAsTheLastEntryExamined) {
    m_Script->settings.pacUrl = "http://config.example/proxy.pac";
    auto select = [this](const std::string& list) {
        m_Script->scriptAnswers = {ProxyScript::List(list)};
        return Lookup();
    };
    EXPECT_EQ(select("PROXY a:80; DIRECT"), "a:80");
    m_Resolver->ProxyFailure("a:80");
    EXPECT_EQ(select("PROXY a:80; DIRECT"), "") << "the blank-led DIRECT entry decides";
    EXPECT_EQ(select("DIRECT;PROXY a:80"), "<none>") << "the failed proxy was examined last";
    EXPECT_EQ(select("a:80; b:80"), " b:80") << "entries are not trimmed";
    EXPECT_EQ(select("PROXY ;PROXY"), "<none>");
    EXPECT_EQ(select(";;DIRECT"), "");
    EXPECT_EQ(select("HTTPS a:443;PROXYa:81"), "HTTPS a:443");
    m_Script->scriptAnswers = {ProxyAnswer()};
    EXPECT_EQ(Lookup(), "") << "a script without a proxy list is a direct answer";
}

TEST_F(Resolver, DiscoveryIsGivenUpAfterAutodetectionFailedUntilReset) {
    m_Script->settings.autoDetect = true;
    m_Script->discoveryAnswers = {ProxyScript::Error(ProxyError::AUTODETECTION_FAILED)};
    for (int request = 0; request < 5; ++request)
        EXPECT_EQ(Lookup(), "<none>");
    EXPECT_EQ(m_Script->Discoveries(), 1);
    EXPECT_TRUE(m_Resolver->IsAutoDetectFailed());
    EXPECT_EQ(m_Script->userAgent, "Velarra");
    EXPECT_EQ(Occurrences(Log(), "Proxy auto detection has failed and will not be reattempted in "
                                 "this session.\nExplicit PAC file / manual settings will be "
                                 "used for proxy support."),
              1);

    m_Resolver->Reset();
    EXPECT_FALSE(m_Resolver->IsAutoDetectFailed());
    EXPECT_FALSE(m_Resolver->LookupAttempted());
    EXPECT_EQ(m_Script->sessionsClosed, 1);
    EXPECT_EQ(Lookup(), "<none>");
    EXPECT_EQ(m_Script->sessionsOpened, 2);
    EXPECT_EQ(m_Script->Discoveries(), 2);
}

TEST_F(Resolver, LoginFailureIsRetriedOnceWithAutomaticLogon) {
    m_Script->settings.autoDetect = true;
    m_Script->discoveryAnswers = {ProxyScript::Error(ProxyError::LOGIN_FAILURE),
                                  ProxyScript::List("PROXY wpad.corp:8080")};
    EXPECT_EQ(Lookup(), "wpad.corp:8080");
    ASSERT_EQ(m_Script->queries.size(), 2u);
    EXPECT_FALSE(m_Script->queries[0].autoLogonIfChallenged);
    EXPECT_TRUE(m_Script->queries[1].autoLogonIfChallenged);
    EXPECT_EQ(m_Script->queries[0].discoveryMethods, DISCOVER_BY_DHCP | DISCOVER_BY_DNS);
    EXPECT_FALSE(m_Resolver->IsAutoDetectFailed()) << "a retry that worked is not remembered";
    EXPECT_EQ(Lookup(), "wpad.corp:8080");
    EXPECT_EQ(m_Script->Discoveries(), 3);

    m_Script->discoveryAnswers = {ProxyScript::Error(ProxyError::LOGIN_FAILURE)};
    EXPECT_EQ(Lookup(), "<none>");
    EXPECT_EQ(m_Script->Discoveries(), 5) << "one call and exactly one retry";
    EXPECT_TRUE(m_Resolver->IsAutoDetectFailed());
    EXPECT_EQ(Lookup(), "<none>");
    EXPECT_EQ(m_Script->Discoveries(), 5);
}

TEST_F(Resolver, OtherDiscoveryErrorsAreRetriedAndAnEmptyAnswerFallsThrough) {
    m_Script->settings.autoDetect = true;
    m_Script->settings.proxyList = "manual.corp:1";
    m_Script->discoveryAnswers = {ProxyScript::Error(ProxyError::TIMEOUT)};
    EXPECT_EQ(Lookup(), "manual.corp:1");
    EXPECT_EQ(Lookup(), "manual.corp:1");
    EXPECT_EQ(m_Script->Discoveries(), 2);
    EXPECT_EQ(Occurrences(Log(), "Proxy auto detection reports error 12002 but will be retried.\n"
                                 "Explicit PAC file / manual settings will be used for this "
                                 "request if available."),
              2);

    // Discovery that answers "direct" gives no answer: the script and the manual settings decide.
    m_Script->discoveryAnswers = {ProxyAnswer()};
    m_Script->settings.pacUrl = "http://config.example/proxy.pac";
    m_Script->scriptAnswers = {ProxyScript::List("PROXY script.corp:3128")};
    EXPECT_EQ(Lookup(), "script.corp:3128");
    m_Script->settings.pacUrl.reset();
    EXPECT_EQ(Lookup(), "manual.corp:1");
}

TEST_F(Resolver, AFatalScriptFailureHoldsTheScriptOffFor2000Ms) {
    m_Script->settings.pacUrl = "http://config.example/proxy.pac";
    m_Script->settings.proxyList = "manual.corp:1";
    m_Script->scriptAnswers = {ProxyScript::Error(ProxyError::BAD_AUTO_PROXY_SCRIPT)};
    m_Script->tick = 0xFFFFFF00u; // the hold-off must survive the tick count's wrap
    EXPECT_EQ(Lookup(), "manual.corp:1");
    EXPECT_TRUE(m_Resolver->IsPacFileFailed());
    EXPECT_THAT(Log(), HasSubstr("WinAutoProxy::IsFatalWinHttpProxyError:WinHttpGetProxyForUrl "
                                 "failed with error:12166"));
    m_Script->tick += 1999;
    EXPECT_EQ(Lookup(), "manual.corp:1");
    EXPECT_EQ(m_Script->ScriptLookups(), 1);
    m_Script->tick += 1;
    m_Script->scriptAnswers = {ProxyScript::List("PROXY script.corp:3128")};
    EXPECT_EQ(Lookup(), "script.corp:3128");
    EXPECT_EQ(m_Script->ScriptLookups(), 2);
    EXPECT_FALSE(m_Resolver->IsPacFileFailed());

    // A failed download is not fatal: the next lookup tries again at once.
    m_Script->scriptAnswers = {ProxyScript::Error(ProxyError::UNABLE_TO_DOWNLOAD_SCRIPT)};
    EXPECT_EQ(Lookup(), "manual.corp:1");
    EXPECT_FALSE(m_Resolver->IsPacFileFailed());
    EXPECT_EQ(Lookup(), "manual.corp:1");
    EXPECT_EQ(m_Script->ScriptLookups(), 4);

    for (uint32_t fatal : {ProxyError::INVALID_URL, ProxyError::UNRECOGNIZED_SCHEME}) {
        m_Resolver->Reset();
        m_Script->scriptAnswers = {ProxyScript::Error(fatal)};
        Lookup();
        EXPECT_TRUE(m_Resolver->IsPacFileFailed()) << fatal;
    }
}

TEST_F(Resolver, TheTraceOfTheFirstLookupIsNotRepeated) {
    m_Script->settings.autoDetect = true;
    m_Script->settings.pacUrl = "http://config.example/proxy.pac";
    m_Script->discoveryAnswers = {ProxyAnswer()};
    ProxyAnswer script = ProxyScript::List("PROXY script.corp:3128");
    script.bypassList = "*.corp";
    m_Script->scriptAnswers = {script};
    EXPECT_EQ(Lookup(), "script.corp:3128");
    const std::string first = Log();
    for (const char* message :
         {"WinAutoProxy::GetProxyByWpadAutoDiscovery:Determining proxy using WPAD DHCP / DNS "
          "detection",
          "WinAutoProxy::GetProxyFromPacFile:Determining proxy using explicitly specified PAC "
          "file URL http://config.example/proxy.pac",
          "WinAutoProxy::GetProxyFromPacFile:WinHttpGetProxyForUrl result:PROXY script.corp:3128",
          "WinAutoProxy::GetProxyFromPacFile:WinHttpGetProxyForUrl proxy bypass:*.corp",
          "WinAutoProxy::GetProxyForUrl:GetProxy reports OK and gives proxy:script.corp:3128"})
        EXPECT_THAT(first, HasSubstr(message));
    EXPECT_EQ(Lookup(), "script.corp:3128");
    EXPECT_EQ(Log(), first);

    // The discovery result is traced too, on a first lookup.
    auto fresh = std::make_shared<ProxyScript>();
    fresh->settings.autoDetect = true;
    fresh->discoveryAnswers = {ProxyScript::List("PROXY wpad.corp:80")};
    WinAutoProxy resolver(std::make_unique<ScriptedProxyPlatform>(fresh));
    std::string proxy;
    EXPECT_TRUE(resolver.GetProxyForUrl("http://host/", proxy));
    EXPECT_THAT(Log(), HasSubstr("WinAutoProxy::GetProxyByWpadAutoDiscovery:"
                                 "WinHttpGetProxyForUrl result:PROXY wpad.corp:80"));
}

TEST_F(Resolver, TimeoutsAreSetPerStepAndTheirFailureIsReportedEveryTime) {
    m_Script->settings.autoDetect = true;
    m_Script->settings.pacUrl = "http://config.example/proxy.pac";
    m_Script->discoveryAnswers = {ProxyScript::Error(ProxyError::TIMEOUT)};
    m_Script->scriptAnswers = {ProxyScript::List("PROXY script.corp:3128")};
    m_Script->timeoutError = 87;
    Lookup();
    Lookup();
    ASSERT_EQ(m_Script->timeouts.size(), 4u);
    const ProxyTimeouts wpad = m_Script->timeouts[0], pac = m_Script->timeouts[1];
    EXPECT_EQ(std::vector<int>({wpad.resolveMs, wpad.connectMs, wpad.sendMs, wpad.receiveMs}),
              std::vector<int>({500, 250, 150, 2000}));
    EXPECT_EQ(std::vector<int>({pac.resolveMs, pac.connectMs, pac.sendMs, pac.receiveMs}),
              std::vector<int>({500, 250, 150, 500}));
    EXPECT_EQ(Occurrences(Log(), "WinAutoProxy::GetProxyByWpadAutoDiscovery:Unable to configure "
                                 "WinHttp timeouts for WPAD proxy resolution, error: 87"),
              2);
    // The PAC step's warning names the source file in place of the thread and the class.
    const auto pacWarning = HasSubstr("PAC file proxy resolution");
    EXPECT_THAT(m_Log->Lines(), testing::Contains(pacWarning).Times(2));
    EXPECT_THAT(
        m_Log->Lines(),
        testing::Each(testing::AnyOf(
            Not(pacWarning),
            testing::MatchesRegex("[0-9:.]{12} WARN   WinAutoProxy\\.cpp:[0-9]+:WinAutoProxy::"
                                  "GetProxyFromPacFile:Unable to configure WinHttp timeouts for "
                                  "PAC file proxy resolution, error: 87"))));
}

TEST_F(Resolver, ASessionThatCannotBeOpenedIsTriedAgainNextTime) {
    m_Script->settings.autoDetect = true;
    m_Script->settings.proxyList = "manual.corp:1";
    m_Script->discoveryAnswers = {ProxyScript::List("PROXY wpad.corp:80")};
    m_Script->openFails = true;
    EXPECT_EQ(Lookup(), "manual.corp:1");
    EXPECT_TRUE(m_Script->queries.empty());
    m_Script->openFails = false;
    EXPECT_EQ(Lookup(), "wpad.corp:80");
    EXPECT_EQ(Lookup(), "wpad.corp:80");
    EXPECT_EQ(m_Script->sessionsOpened, 1) << "one session serves every later lookup";
}

TEST_F(Resolver, ATaggedManualProxyGivesNoDecision) {
    m_Script->settings.proxyList = "manual.corp:1";
    m_Resolver->ProxyFailure("manual.corp:1");
    std::string proxy;
    EXPECT_FALSE(m_Resolver->GetProxyForUrl("http://host/", proxy));
    EXPECT_EQ(proxy, "manual.corp:1") << "still there, but not to be used";
    EXPECT_THAT(Log(), HasSubstr("User-specified proxy has been tagged as failed."));

    m_Resolver->SetEnabled(false);
    EXPECT_FALSE(m_Resolver->IsEnabled());
    m_Resolver->Reset();
    EXPECT_FALSE(m_Resolver->IsEnabled()) << "Reset leaves the switch alone";
    EXPECT_TRUE(m_Resolver->GetProxyForUrl("http://host/", proxy));
}

TEST_F(Resolver, ConcurrentLookupsAndTagsAreSerialised) {
    m_Script->settings.proxyList = "manual.corp:1";
    m_Script->settings.bypassList = "*.local";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) {
                std::string proxy;
                m_Resolver->GetProxyForUrl(i % 2 ? "http://a.local/" : "http://b.example/", proxy);
                if (t == 0)
                    m_Resolver->ProxyFailure("manual.corp:1");
                else if (t == 1)
                    m_Resolver->ClearProxyFailures();
            }
        });
    for (auto& thread : threads)
        thread.join();
    m_Resolver->ClearProxyFailures();
    EXPECT_EQ(Lookup(), "manual.corp:1");
}

TEST(ResolverInstance, IsOneObjectForEveryThread) {
    AutoProxy* seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = AutoProxy::Instance(); });
    std::thread b([&] { seen[1] = AutoProxy::Instance(); });
    a.join();
    b.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(AutoProxy::Instance(), seen[0]);
}

// Settings from the environment, through a lookup the test controls.
std::map<std::string, std::string>* g_Variables = nullptr;
const char* FromMap(const char* name) {
    auto found = g_Variables->find(name);
    return found == g_Variables->end() ? nullptr : found->second.c_str();
}

ProxySettings FromVariables(std::map<std::string, std::string> variables, bool configured = true) {
    g_Variables = &variables;
    ProxySettings settings;
    EXPECT_EQ(ProxySettingsFromEnvironment(&FromMap, settings), configured);
    g_Variables = nullptr;
    return settings;
}

TEST(ProxyEnvironment, ProxyValuesLoseSchemeCredentialsAndPath) {
    EXPECT_EQ(ProxyFromEnvironmentValue("http://user:pa@ss@proxy.corp:3128/"), "proxy.corp:3128");
    EXPECT_EQ(ProxyFromEnvironmentValue("HTTP://proxy.corp"), "proxy.corp");
    EXPECT_EQ(ProxyFromEnvironmentValue(" proxy:80 "), "proxy:80");
    EXPECT_EQ(ProxyFromEnvironmentValue("proxy:80/path?q#f"), "proxy:80");
    for (const char* unusable : {"https://proxy:443", "socks5://proxy:1080", "socks4://p", "",
                                 "http://", "http://user@/", "a;b:1", "http=a:1", "a b:1"})
        EXPECT_EQ(ProxyFromEnvironmentValue(unusable), std::nullopt) << unusable;
}

TEST(ProxyEnvironment, NoProxyCoversDomainsAndTheirSubdomains) {
    EXPECT_EQ(BypassListFromNoProxy(" .corp, localhost ,*,,.,10.0.0.1:8080"),
              "corp;*.corp;localhost;*.localhost;*;10.0.0.1:8080;*.10.0.0.1:8080");
    EXPECT_EQ(BypassListFromNoProxy(""), "");
    EXPECT_EQ(BypassListFromNoProxy(" , "), "");
}

TEST(ProxyEnvironment, VariablesMakeTheSettingsRecord) {
    ProxySettings settings = FromVariables({{"http_proxy", "http://u:p@web.corp:3128/"},
                                            {"HTTP_PROXY", "ignored.corp:1"},
                                            {"HTTPS_PROXY", "secure.corp:8443"},
                                            {"ftp_proxy", "socks5://socks.corp:1080"},
                                            {"ALL_PROXY", "all.corp:8080"},
                                            {"no_proxy", "localhost"}});
    EXPECT_FALSE(settings.autoDetect);
    EXPECT_FALSE(settings.pacUrl);
    EXPECT_EQ(settings.proxyList, "all.corp:8080;http=web.corp:3128;https=secure.corp:8443");
    EXPECT_EQ(settings.bypassList, "localhost;*.localhost");

    // A set lower-case variable hides its upper-case twin even when empty.
    settings = FromVariables({{"http_proxy", ""}, {"HTTP_PROXY", "hidden.corp:1"}}, false);
    EXPECT_FALSE(settings.proxyList);

    settings = FromVariables({{"auto_proxy", ""}});
    EXPECT_TRUE(settings.autoDetect);
    settings = FromVariables({{"AUTO_PROXY", "/etc/proxy.pac"}});
    EXPECT_EQ(settings.pacUrl, "file:///etc/proxy.pac");
    EXPECT_FALSE(settings.autoDetect);
    settings = FromVariables({{"auto_proxy", "http://config.corp/proxy.pac"}});
    EXPECT_EQ(settings.pacUrl, "http://config.corp/proxy.pac");

    settings = FromVariables({{"no_proxy", "localhost"}}, false);
    settings = FromVariables({{"https_proxy", "https://only-tls.corp:443"}}, false);
    EXPECT_FALSE(settings.proxyList);
}

// The system's platform: the environment, read on every lookup, and automatic steps that fail the
// way a network without discovery or a reachable script does.
class SystemResolver : public testing::Test {
protected:
    TempDir m_Dir;
    ScopedEnv m_AppData{"APPDATA", m_Dir.Path()};
    ClearedProxyEnvironment m_NoProxies;

    void SetUp() override {
        ASSERT_TRUE(CLog::Init(""));
        ASSERT_TRUE(CLog::ReportingLevel(APP, DEBUG));
    }
    void TearDown() override { CLog::Shutdown(); }
};

TEST_F(SystemResolver, FollowsTheEnvironmentOfEachLookup) {
    WinAutoProxy resolver;
    std::string proxy;
    EXPECT_FALSE(resolver.GetProxyForUrl("http://host.example/", proxy));
    ScopedEnv http("http_proxy", "http://user:secret@proxy.corp:3128");
    ScopedEnv noProxy("no_proxy", "intranet.corp");
    EXPECT_TRUE(resolver.GetProxyForUrl("http://host.example/", proxy));
    EXPECT_EQ(proxy, "proxy.corp:3128");
    EXPECT_TRUE(resolver.GetProxyForUrl("http://wiki.intranet.corp/", proxy));
    EXPECT_EQ(proxy, "");
    EXPECT_TRUE(resolver.GetProxyForUrl("https://host.example/", proxy));
    EXPECT_EQ(proxy, "") << "no https proxy configured";
}

TEST_F(SystemResolver, AutomaticStepsFallBackToTheManualSettings) {
    CapturedLog log;
    WinAutoProxy resolver;
    ScopedEnv autoProxy("auto_proxy", "");
    ScopedEnv http("http_proxy", "proxy.corp:3128");
    std::string proxy;
    EXPECT_TRUE(resolver.GetProxyForUrl("http://host.example/", proxy));
    EXPECT_EQ(proxy, "proxy.corp:3128");
    EXPECT_TRUE(resolver.IsAutoDetectFailed());

    ScopedEnv script("auto_proxy", "http://config.invalid/proxy.pac");
    EXPECT_TRUE(resolver.GetProxyForUrl("http://host.example/", proxy));
    EXPECT_TRUE(resolver.GetProxyForUrl("http://host.example/", proxy));
    EXPECT_EQ(proxy, "proxy.corp:3128");
    EXPECT_FALSE(resolver.IsPacFileFailed()) << "a script that cannot be downloaded is retried";
    EXPECT_EQ(Occurrences(log.Text(), "WinHttpGetProxyForUrl failed with error:12167"), 2);
}

} // namespace
