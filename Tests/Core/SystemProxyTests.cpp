/*
 * Checks how proxy settings become one decision: a proxy URL, a plain direct connection, or a
 * direct connection with the reason why a setting could not be used. One table gives resolve
 * ready-made settings records, another gives current environment variables, and both compare
 * complete ProxyResolution values. Refusals from variables name the record's keys, such as
 * HTTPSProxy, because both ways share the same rules. The last test looks for credentials in the
 * texts made along the way.
 */
#include "Core/SystemProxy.hpp"

#include <gtest/gtest.h>

using namespace core;
using json = nlohmann::json;

namespace {

ProxyResolution proxy(const std::string& url)
{
    return ProxyResolution{url, ProxyResolution::Origin::system, std::nullopt};
}

// A refusal has no URL and the origin none, so it differs from a plain direct result only in its
// reason.
ProxyResolution refused(const std::string& reason)
{
    return ProxyResolution{std::nullopt, ProxyResolution::Origin::none, reason};
}

} // namespace

// HTTPS is looked at first. An empty host there counts as not set and the search goes on to HTTP,
// but a host with a bad port ends it with a refusal, even when the HTTP entry is usable. PAC, WPAD
// and SOCKS give a reason only where no manual proxy applies, and PAC or WPAD is named before
// SOCKS.
TEST(SystemProxy, ResolveDecidesOverTheSettingsRecord)
{
    // One character over the longest host that is accepted, which the ProxyURL test checks with
    // 253.
    const std::string longHost(254, 'a');
    // Switches may be 1, true or the text "1", while "yes" leaves them off. A port may be a number
    // or clean digits: 8080.9 is cut to 8080, but "8080 " and 65536 are refused. Spaces around a
    // host are trimmed and those inside refuse it; a host that is not text is treated as not set
    // and gives a direct connection without a reason.
    const struct {
        const char* name;
        ProxySettings settings;
        ProxyResolution expected;
    } cases[] = {
        {"nothing", {}, ProxyResolution::direct()},
        {"https only",
         {{"HTTPSEnable", 1}, {"HTTPSProxy", "proxyhost"}, {"HTTPSPort", 3128}, {"HTTPEnable", 0}},
         proxy("http://proxyhost:3128")},
        {"empty https host falls to http",
         {{"HTTPSEnable", 1},
          {"HTTPSProxy", ""},
          {"HTTPSPort", 3128},
          {"HTTPEnable", 1},
          {"HTTPProxy", "web"},
          {"HTTPPort", 8080}},
         proxy("http://web:8080")},
        {"broken https stops the search",
         {{"HTTPSEnable", 1},
          {"HTTPSProxy", "proxyhost"},
          {"HTTPSPort", 0},
          {"HTTPEnable", 1},
          {"HTTPProxy", "web"},
          {"HTTPPort", 8080}},
         refused("HTTPSProxy proxyhost has no valid port")},
        {"port as text", {{"HTTPEnable", "1"}, {"HTTPProxy", "web"}, {"HTTPPort", "8080"}}, proxy("http://web:8080")},
        {"port text with a space",
         {{"HTTPEnable", 1}, {"HTTPProxy", "web"}, {"HTTPPort", "8080 "}},
         refused("HTTPProxy web has no valid port")},
        {"port as a fraction",
         {{"HTTPEnable", true}, {"HTTPProxy", "web"}, {"HTTPPort", 8080.9}},
         proxy("http://web:8080")},
        {"port too big",
         {{"HTTPEnable", 1}, {"HTTPProxy", "web"}, {"HTTPPort", 65536}},
         refused("HTTPProxy web has no valid port")},
        {"ipv6", {{"HTTPEnable", 1}, {"HTTPProxy", "::1"}, {"HTTPPort", 8080}}, proxy("http://[::1]:8080")},
        {"ipv6 in brackets",
         {{"HTTPEnable", 1}, {"HTTPProxy", "[::1]"}, {"HTTPPort", 8080}},
         proxy("http://[::1]:8080")},
        {"host with spaces around",
         {{"HTTPEnable", 1}, {"HTTPProxy", " web\t"}, {"HTTPPort", 8080}},
         proxy("http://web:8080")},
        {"host with a space inside",
         {{"HTTPEnable", 1}, {"HTTPProxy", "we b"}, {"HTTPPort", 8080}},
         refused("HTTPProxy we b is not a host name")},
        {"host with a slash",
         {{"HTTPEnable", 1}, {"HTTPProxy", "web/x"}, {"HTTPPort", 8080}},
         refused("HTTPProxy web/x is not a host name")},
        {"host with a percent sign",
         {{"HTTPEnable", 1}, {"HTTPProxy", "web%20"}, {"HTTPPort", 8080}},
         refused("HTTPProxy web%20 is not a host name")},
        {"host of 254 characters",
         {{"HTTPEnable", 1}, {"HTTPProxy", longHost}, {"HTTPPort", 8080}},
         refused("HTTPProxy " + longHost + " is not a host name")},
        {"host not text", {{"HTTPEnable", 1}, {"HTTPProxy", 12}, {"HTTPPort", 8080}}, ProxyResolution::direct()},
        {"pac only", {{"ProxyAutoConfigEnable", 1}}, refused("PAC/WPAD-only proxy configuration is unsupported")},
        {"wpad and socks",
         {{"ProxyAutoDiscoveryEnable", 1}, {"SOCKSEnable", 1}},
         refused("PAC/WPAD-only proxy configuration is unsupported")},
        {"socks only", {{"SOCKSEnable", "1"}}, refused("SOCKS-only proxy configuration is unsupported")},
        {"manual beats pac",
         {{"HTTPEnable", 1}, {"HTTPProxy", "web"}, {"HTTPPort", 80}, {"ProxyAutoConfigEnable", 1}},
         proxy("http://web:80")},
        {"switch as junk text",
         {{"HTTPEnable", "yes"}, {"HTTPProxy", "web"}, {"HTTPPort", 80}},
         ProxyResolution::direct()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemProxy::resolve(c.settings), c.expected)
            << c.name << ": " << SystemProxy::resolve(c.settings).description();
}

TEST(SystemProxy, ProxyURL)
{
    EXPECT_EQ(SystemProxy::proxyURL("proxyhost", 3128), "http://proxyhost:3128");
    // Capitals, underscores, dashes and dots pass through unchanged, and 1 is the lowest port
    // allowed.
    EXPECT_EQ(SystemProxy::proxyURL("Proxy_Host-1.example", 1), "http://Proxy_Host-1.example:1");
    EXPECT_EQ(SystemProxy::proxyURL("10.0.0.1", 65535), "http://10.0.0.1:65535");
    // An IPv6 address gets brackets, since its colons could not be told from the one before the
    // port.
    EXPECT_EQ(SystemProxy::proxyURL("::1", 8080), "http://[::1]:8080");
    EXPECT_EQ(SystemProxy::proxyURL("host", 0), std::nullopt);
    EXPECT_EQ(SystemProxy::proxyURL("", 80), std::nullopt);
    EXPECT_EQ(SystemProxy::proxyURL("[]", 80), std::nullopt);
    // Colons or brackets alone do not make an address; the text has to be a valid one.
    EXPECT_EQ(SystemProxy::proxyURL("[::::]", 80), std::nullopt);
    EXPECT_EQ(SystemProxy::proxyURL("fe80::1:", 80), std::nullopt);
    EXPECT_EQ(SystemProxy::proxyURL("caf\u00e9", 80), std::nullopt);
    // An @ in a URL ends the user part, so this host would turn into a user name and another host.
    EXPECT_EQ(SystemProxy::proxyURL("user@host", 80), std::nullopt);
    EXPECT_EQ(SystemProxy::proxyURL(std::string(253, 'a'), 80), "http://" + std::string(253, 'a') + ":80");
}

TEST(SystemProxy, Descriptions)
{
    EXPECT_EQ(ProxyResolution::direct().description(), "direct");
    // The text starts with "direct" because a refused setting still means connecting without a
    // proxy.
    EXPECT_EQ(refused("SOCKS-only proxy configuration is unsupported").description(),
              "direct (SOCKS-only proxy configuration is unsupported)");
    EXPECT_EQ(proxy("http://proxyhost:3128").description(), "system proxy http://proxyhost:3128");
    EXPECT_EQ(toString(ProxyResolution::Origin::override), "override");
    EXPECT_EQ(proxyOriginFromString("system"), ProxyResolution::Origin::system);
    // Origin names are matched by exact case, and an unknown one gives nullopt instead of a
    // default.
    EXPECT_EQ(proxyOriginFromString("System"), std::nullopt);
    // The usual proxy variable is not an override. C++ reserves the word override only in certain
    // places, so it can name a function and an enumerator.
    EXPECT_EQ(SystemProxy::override({{"https_proxy", "http://p:1"}}), std::nullopt);
}

// The lower-case name wins over the upper-case one unless it is empty, which counts as unset.
// https_proxy goes before http_proxy, and all_proxy serves when neither is there. A SOCKS value
// for HTTPS does not block a usable HTTP one, and is reported only when nothing else is left.
TEST(SystemProxy, EnvironmentBecomesTheSettingsRecord)
{
    const struct {
        const char* name;
        Environment environment;
        ProxyResolution expected;
    } cases[] = {
        {"none", {}, ProxyResolution::direct()},
        {"https_proxy", {{"https_proxy", "http://proxyhost:3128"}}, proxy("http://proxyhost:3128")},
        {"upper case", {{"HTTPS_PROXY", "http://upper:3128"}}, proxy("http://upper:3128")},
        {"lower case first",
         {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:2"}},
         proxy("http://lower:2")},
        {"empty lower case is unset",
         {{"https_proxy", ""}, {"HTTPS_PROXY", "http://upper:1"}},
         proxy("http://upper:1")},
        {"https before http", {{"http_proxy", "web:80"}, {"https_proxy", "secure:443"}}, proxy("http://secure:443")},
        {"http only", {{"http_proxy", "web:8080/"}}, proxy("http://web:8080")},
        {"all_proxy fills in", {{"all_proxy", "http://all:9000"}}, proxy("http://all:9000")},
        {"no port", {{"https_proxy", "http://proxyhost"}}, refused("HTTPSProxy proxyhost has no valid port")},
        {"bad port", {{"https_proxy", "http://proxyhost:31x8"}}, refused("HTTPSProxy proxyhost has no valid port")},
        {"ipv6", {{"http_proxy", "http://[::1]:8080"}}, proxy("http://[::1]:8080")},
        {"socks",
         {{"all_proxy", "socks5h://127.0.0.1:1080"}},
         refused("SOCKS-only proxy configuration is unsupported")},
        {"socks for https, http for http",
         {{"https_proxy", "socks5://s:1"}, {"http_proxy", "http://web:80"}},
         proxy("http://web:80")},
        {"unknown scheme ignored", {{"http_proxy", "ftp://web:21"}}, ProxyResolution::direct()},
        {"no_proxy star", {{"no_proxy", "*"}, {"https_proxy", "http://proxyhost:3128"}}, ProxyResolution::direct()},
        {"no_proxy hosts are not read",
         {{"NO_PROXY", "localhost,.corp"}, {"https_proxy", "http://p:1"}},
         proxy("http://p:1")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemProxy::current(c.environment), c.expected)
            << c.name << ": " << SystemProxy::current(c.environment).description();
}

TEST(SystemProxy, CredentialsInProxyVariablesNeverReachAText)
{
    const std::string secret = "s3cr3t";
    // The values cover both accepted and refused forms, because a refusal puts the host into its
    // reason and could carry the user part along. In the one whose password holds an @ and a
    // slash, cutting at the first @ would leave the rest of the password in front of the host.
    const std::vector<std::string> values = {
        "http://alice:" + secret + "@proxyhost:3128",
        "http://alice:" + secret + "@proxyhost",
        "http://alice:" + secret + "@proxy host:3128",
        "http://alice:" + secret + "@[::1]:8080",
        "http://alice:" + secret + "@",
        "alice:" + secret + "@proxyhost:99999",
        "http://alice:p@ss/" + secret + "@proxyhost:3128",
        "socks5://alice:" + secret + "@proxyhost:1080",
    };
    for (const auto& value : values) {
        for (const char* variable : {"https_proxy", "HTTP_PROXY", "all_proxy"}) {
            const Environment environment{{variable, value}};
            const ProxyResolution resolution = SystemProxy::current(environment);
            // All texts are joined so that one search covers them: the description, the URL, the
            // reason and the settings record itself, which must already be free of the user part.
            const std::string texts = resolution.description() + resolution.url.value_or("")
                                      + resolution.unsupported.value_or("")
                                      + json(SystemProxy::settings(environment)).dump();
            EXPECT_EQ(texts.find(secret), std::string::npos) << value << " -> " << texts;
            EXPECT_EQ(texts.find("alice"), std::string::npos) << value << " -> " << texts;
        }
    }
    // Dropping the user part must not cost the proxy: host and port still make a usable URL.
    EXPECT_EQ(SystemProxy::current({{"https_proxy", values[0]}}), proxy("http://proxyhost:3128"));
}
