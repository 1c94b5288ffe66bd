/*
 * Runs one table of addresses through both is_app_uri and may_navigate_to, since the two differ on
 * purpose: about:blank and about:srcdoc may be loaded but do not count as the application's page.
 */
#include "app/window/app_origin.h"

#include <gtest/gtest.h>

namespace movri {
namespace {

struct UriCase {
  const char* uri;
  bool is_app;
  bool may_navigate;
};

TEST(AppOrigin, OnlyTheApplicationsOwnOriginPasses) {
  const UriCase cases[] = {
      {"movri-vsp://app/index.html", true, true},
      {"movri-vsp://app/", true, true},
      {"movri-vsp://app", true, true},
      {"movri-vsp://app/assets/index.js?v=1#top", true, true},
      {"movri-vsp://app.evil.example/index.html", false, false},
      {"movri-vsp://app@evil.example/index.html", false, false},
      {"movri-vsp://app:8080/index.html", false, false},
      {"movri-vsp://other/index.html", false, false},
      {"MOVRI-VSP://app/index.html", false, false},
      {"https://app/index.html", false, false},
      {"https://example.com/", false, false},
      {"file:///etc/passwd", false, false},
      {"data:text/html,<p>hi</p>", false, false},
      {"javascript:alert(1)", false, false},
      {"about:blank", false, true},
      {"about:srcdoc", false, true},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_app_uri(c.uri), c.is_app) << c.uri;
    EXPECT_EQ(may_navigate_to(c.uri), c.may_navigate) << c.uri;
  }
  EXPECT_TRUE(is_app_uri(app_page_uri));
}

}  // namespace
}  // namespace movri
