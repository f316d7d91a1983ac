// What may be asked without TLS: what lies below a URL that an administrator wrote into the configuration.
#include "cloud/rest/platform_url.h"

#include <gmock/gmock.h>

#include "base/include/parameter_names.h"
#include "cloud/http/tests/curl_object_fixture.h"
#include "testsupport/setting.h"

namespace {

using testsupport::failureOf;
using testsupport::Setting;

struct Row {
  const char *configured, *url;
  bool allowed;
};

constexpr Row ROWS[] = {
    {"", "https://pod.test/", true},
    {"", "HTTPS://pod.test/path", true},
    {"", "http://pod.test/", false},
    {"", "HTTP://pod.test/", false},
    {"", "ftp://pod.test/", false},
    {"", " https://pod.test/", false},
    {"", "http:/pod.test/", false},
    {"http:/pod.test/", "http:/pod.test/", false},
    {"", "x://y/?https://pod.test/", false},
    {"http://pod.test/", "http://pod.test/", true},
    {"http://pod.test/", "http://pod.test/security/sso?OneTimePass=1", true},
    {"http://pod.test/tenant/", "http://pod.test/tenant/path", true},
    {"http://pod.test/tenant/", "http://pod.test/other/path", false},
    {"http://pod.test/", "http://pod.test.evil.test/", false},
    {"http://pod.test/", "http://pod.test:81/", false},
    {"http://pod.test/", "http://POD.test/", false},
    {"http://pod.test/", "http://evil.test/", false},
    {"https://pod.test/", "http://pod.test/", false},
    {"http://pod.test", "http://pod.test.evil.test/", false},
    {"http://pod.test", "http://pod.test/", false},
    {"http://", "http://evil.test/", false},
    {"http:///", "http:///evil.test/", false},
    {"http://pod.test?a/", "http://pod.test?a/", true},
    {"/", "http://evil.test/", false},
};

template <class Check>
bool allows(const Check& check) {
  return failureOf(check) == "nothing thrown";
}

TEST(PlatformUrl, WithoutTlsIsThatOfTheZoneAlone) {
  for (const Row& row : ROWS) {
    const Setting legacy(lumo::PN::LEGACYZONE_CLOUDURL, row.configured);
    EXPECT_EQ(allows([&] { requirePlatformUrl(row.url); }), row.allowed) << row.configured << " and " << row.url;
    const Setting other(lumo::PN::ZONE_CLOUDURL, "http://other.test/");
    EXPECT_FALSE(allows([] { requirePlatformUrl("http://other.test/"); })) << "not this zone's";
    const Setting kind(lumo::PN::ZONE_HIERARCHICAL, "true");
    EXPECT_TRUE(allows([] { requirePlatformUrl("http://other.test/"); }));
  }
}

TEST(PlatformUrl, OfTheSignInIsThatOfItsParameterAlone) {
  const Setting zone(lumo::PN::LEGACYZONE_CLOUDURL, "http://zone.test/");
  EXPECT_FALSE(allows([] { requireSignInUrl("http://zone.test/iwa/SiteCheck"); }));
  for (const Row& row : ROWS) {
    const Setting page(lumo::PN::CLOUD_IWA_URL_OVERRIDE, row.configured);
    EXPECT_EQ(allows([&] { requireSignInUrl(row.url); }), row.allowed) << row.configured << " and " << row.url;
    EXPECT_TRUE(allows([] { requireSignInUrl("iwa/SiteCheck"); }));
  }
}

TEST(PlatformUrl, MessageNamesHostAndPortAlone) {
  const std::string end =
      " unless ferrod.legacyzone.mfa.cloudurl, or ferrod.zone.cloudurl for a hierarchical zone, names that very URL";
  const auto refusal = [](const std::string& url) { return failureOf([&] { requirePlatformUrl(url); }); };
  const std::string begin = "CloudException -1 The platform's URL has no TLS: nothing is sent to ";
  EXPECT_EQ(refusal("http://evil.test:8080/security/sso?OneTimePass=SECRET"), begin + "http://evil.test:8080" + end);
  EXPECT_EQ(refusal("http://alice:SECRET@evil.test/a@b"), begin + "http://evil.test" + end);
  EXPECT_EQ(refusal("http://evil\n.test#part"), begin + "http://evil\\n.test" + end);
  EXPECT_EQ(refusal("http://"), begin + "http://" + end);
  EXPECT_EQ(refusal("http://" + std::string(1000, 'e') + "/"), begin + "http://" + std::string(193, 'e') + "..." + end);
  for (const char* url : {"", "iwa/SiteCheck", "pod.test/"}) {
    EXPECT_EQ(refusal(url),
              "CloudException -1 The platform's URL is empty or has no scheme: set ferrod.legacyzone.mfa.cloudurl, or "
              "ferrod.zone.cloudurl for a hierarchical zone, beginning with https://");
  }
  EXPECT_EQ(failureOf([] { requireSignInUrl("http://evil.test/iwa/SiteCheck"); }),
            "CloudException -1 The URL of the sign-in has no TLS: nothing is sent to http://evil.test unless "
            "ferrod.cloud.iwa.url names that very URL");
  EXPECT_EQ(failureOf([] { requireSignInUrl("http:/evil.test/iwa/SiteCheck"); }),
            "CloudException -1 The URL of the sign-in has no TLS: nothing is sent to http: unless "
            "ferrod.cloud.iwa.url names that very URL");
}

}  // namespace
