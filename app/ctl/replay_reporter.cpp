#include "app/ctl/replay_reporter.h"

#include "core/twins/twin_bytes.h"

#include <cstdio>

namespace movri::ctl {

namespace {

constexpr std::int64_t moving_us = 100'000;
constexpr std::int64_t waiting_us = 1'000'000;

Json state_of(const Json& pair, const Twin& twin, const char* state) {
  const ReplayEngine* replay = twin.replay();
  Json report = pair;
  report["state"] = state;
  report["answers_given"] = replay->answers_given();
  report["answers"] = replay->answers();
  report["bytes_matched"] = replay->bytes_matched();
  report["bytes_expected"] = replay->bytes_expected();
  if (auto difference = twin.difference(); difference && std::string_view(state) == "differed")
    report["difference"] = {{"offset", difference->offset},
                            {"line", difference->line_number},
                            {"recorded", hex_text(difference->recorded)},
                            {"received", hex_text(difference->received)}};
  return report;
}

}  // namespace

ReplayReporter::ReplayReporter(ServiceClient& service, std::string label, Json pair)
    : service_(service), label_(std::move(label)), pair_(std::move(pair)) {}

void ReplayReporter::update(const Twin& twin, std::int64_t now_us) {
  if (refused_ || !twin.replay()) return;
  Json report = state_of(pair_, twin, "running");
  bool moved = report != last_;
  if (sent_us_ && now_us - *sent_us_ < (moved ? moving_us : waiting_us)) return;
  send(report, now_us);
}

std::optional<std::int64_t> ReplayReporter::next_due(const Twin& twin) const {
  if (refused_ || !sent_us_ || !twin.replay()) return std::nullopt;
  bool moved = state_of(pair_, twin, "running") != last_;
  return *sent_us_ + (moved ? moving_us : waiting_us);
}

void ReplayReporter::end(const Twin& twin, const char* state) {
  if (refused_ || !twin.replay()) return;
  send(state_of(pair_, twin, state), 0);
}

void ReplayReporter::send(const Json& report, std::int64_t now_us) {
  auto told = service_.call("vsp_report_replay", report);
  if (!told) {
    std::fprintf(stderr, "movri-vsp-ctl: %s: the service is not told how the replay goes: %s\n", label_.c_str(),
                 told.error().c_str());
    refused_ = true;
    return;
  }
  last_ = report;
  sent_us_ = now_us;
}

}  // namespace movri::ctl
