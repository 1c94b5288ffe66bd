/*
 * Keeps a pair's extra terminals in step across two threads: entries_, owners_ and route_ are
 * handled by the caller, while SideTaps and Tap objects are worked on in handlers posted to io_.
 * Sharing reserves a name, opens a terminal, links it, and posts the new tap to its side's
 * SideTaps. That object is also the filter set on the route for what the side receives, for as
 * long as the side has taps. Removal undoes this and frees any line ownership held under the tap's
 * name.
 */
#include "core/taps/pair_taps.h"

#include "base/text.h"
#include "core/pty/pty_endpoint.h"

#include <asio/post.hpp>

#include <algorithm>
#include <optional>

namespace movri {

namespace {

// Enough for any real use; a bound, so a name taken by other processes
// again and again cannot keep the search going.
constexpr int most_taps_per_side = 64;

VspError tap_error(std::string text) { return VspError{VspError::Kind::Command, std::move(text)}; }

const char* side_text(LineSide side) { return side == LineSide::a ? "a" : "b"; }

// The number of a tap's id on a side whose ids begin with stem, if it is one
// that side gives: a name read back from a file never leads outside the link
// folder nor past the bound.
std::optional<int> tap_number(std::string_view id, std::string_view stem) {
  if (!id.starts_with(stem)) return std::nullopt;
  std::string_view digits = id.substr(stem.size());
  // At most two digits keeps the sum far from overflow, and refusing a leading zero leaves one
  // spelling per number. With stem vsp0-a-tap, vsp0-a-tap12 gives 1, then 1 * 10 + 2 = 12;
  // vsp0-a-tap07 is refused here and vsp0-a-tap65 by the bound below.
  if (digits.empty() || digits.size() > 2 || digits.front() == '0') return std::nullopt;
  int number = 0;
  for (char digit : digits) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + (digit - '0');
  }
  if (number > most_taps_per_side) return std::nullopt;
  return number;
}

}  // namespace

PairTaps::PairTaps(BridgeThread& thread, std::string pair_id)
    : io_(thread.io_context()), thread_(thread), pair_id_(std::move(pair_id)) {}

void PairTaps::attach(PairBridge* bridge) {
  // A null bridge becomes an empty route, the same as detach().
  attach(bridge ? std::make_shared<BridgeTapRoute>(thread_, bridge) : std::shared_ptr<TapRoute>());
}

void PairTaps::attach(std::shared_ptr<TapRoute> route) {
  route_ = std::move(route);
  for (std::size_t i = 0; i < sides_.size(); ++i) {
    // A side that never had a tap has nothing to tell; side_taps() hands it the current route when
    // it is made.
    if (!sides_[i]) continue;
    asio::post(io_, [side = sides_[i], route = route_] { side->set_route(route); });
    if (route_ && has_taps(static_cast<LineSide>(i))) route_->set_filter(toward_[i], sides_[i]);
  }
}

// The side's object outlives its last tap and is reused by the next one, so onward and toward are
// taken from the first point only. unshare() relies on toward_ still being set.
std::shared_ptr<SideTaps> PairTaps::side_taps(const TapPoint& point) {
  auto index = static_cast<std::size_t>(point.side);
  if (!sides_[index]) {
    sides_[index] = std::make_shared<SideTaps>(point.onward);
    toward_[index] = point.toward;
    asio::post(io_, [side = sides_[index], route = route_] { side->set_route(route); });
  }
  return sides_[index];
}

bool PairTaps::has_taps(LineSide side) const {
  return std::any_of(entries_.begin(), entries_.end(), [side](const auto& entry) { return entry->side == side; });
}

Result<TapRecord, VspError> PairTaps::share(const TapPoint& point, bool read_only, std::string_view wanted) {
  auto folder = point.link.parent_path();
  std::string stem = lossy_utf8(point.link.filename().native()) + "-tap";
  int first = 1, last = most_taps_per_side;
  if (!wanted.empty()) {
    auto number = tap_number(wanted, stem);
    if (!number)
      return Failure{tap_error(std::string(wanted) + " is not a tap name of side " + side_text(point.side) + " of " +
                               pair_id_ + " (" + stem + "1 to " + stem + std::to_string(most_taps_per_side) + ")")};
    // A wanted name narrows the search to one number: vsp0-a-tap3 gives first = last = 3, a single
    // pass.
    first = last = *number;
  }
  std::optional<LinkClaim> claim;
  std::string id;
  for (int number = first; number <= last && !claim; ++number) {
    id = stem + std::to_string(number);
    // Names this pair already holds are skipped, so gaps are filled first: with tap1 and tap3 in
    // use, tap2 is the next tried.
    if (std::any_of(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry->id == id; })) continue;
    if (auto claimed = claim_link(folder, id)) claim.emplace(std::move(*claimed));
  }
  // The loop ran once, so id still holds the wanted name.
  if (!claim && !wanted.empty())
    return Failure{tap_error("the tap name " + id + " of " + pair_id_ + " is taken by another link")};
  if (!claim)
    return Failure{tap_error("side " + std::string(side_text(point.side)) + " of " + pair_id_ + " has no free tap name left (" +
                             stem + "1 to " + stem + std::to_string(most_taps_per_side) + " are taken)")};
  // Nothing has been posted or added to entries_ yet, so a failure from here to the link leaves
  // the pair's other taps as they were.
  auto pty = open_pty_endpoint();
  if (!pty) return Failure{pty.error()};
  if (auto made = claim->make_link(pty->slave_path); !made) return Failure{made.error()};

  // Must be read before the new entry is added, after which it would be true for any tap.
  bool first_of_side = !has_taps(point.side);
  auto side = side_taps(point);
  auto counts = std::make_shared<TapCounts>();
  // The side is handed the tap in add(), so a strong pointer back from the tap's callback could
  // keep both alive for good. If the side has gone, the bytes are answered with SendOutcome::gone.
  std::weak_ptr<SideTaps> weak_side = side;
  auto tap = std::make_shared<Tap>(io_, std::move(pty->master), read_only, counts,
                                   [weak_side](std::string bytes) {
                                     auto side = weak_side.lock();
                                     return side ? side->forward(std::move(bytes)) : SendOutcome::gone;
                                   });
  // One handler does both, so the tap starts only after its side has it.
  asio::post(io_, [side, tap] {
    side->add(tap);
    tap->start();
  });
  // Later taps of the side are served by the same filter. Without a route nothing is set now;
  // attach() does it once there is one.
  if (first_of_side && route_) route_->set_filter(point.toward, side);
  entries_.push_back(std::make_unique<Entry>(
      Entry{id, point.side, point.lines.value_or(point.side), std::move(*claim), std::move(pty->slave), read_only,
            std::move(counts), std::move(tap)}));
  return record_of(*entries_.back());
}

// Leaves the entry in entries_ and its ownership in owners_ to the caller. The handler holds its
// own pointers to side and tap, so the entry may be destroyed before it runs; the link and slave
// are given up at once.
void PairTaps::close(Entry& entry) {
  auto index = static_cast<std::size_t>(entry.side);
  asio::post(io_, [side = sides_[index], tap = entry.tap] {
    side->remove(tap);
    tap->close();
  });
  entry.link.release();
  entry.slave.reset();
}

Status<VspError> PairTaps::unshare(std::string_view tap) {
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry->id == tap; });
  if (found == entries_.end()) {
    std::string known;
    for (const auto& entry : entries_) known += (known.empty() ? "" : ", ") + entry->id;
    return Failure{tap_error(pair_id_ + " has no tap " + std::string(tap) +
                             (known.empty() ? " (it has none)" : " (its taps: " + known + ")"))};
  }
  // Copied out because erase() destroys the entry, and has_taps() must be asked after that.
  LineSide side = (*found)->side;
  owners_.release((*found)->id);
  close(**found);
  entries_.erase(found);
  // The last tap of a side takes its filter with it: the direction copies nothing any more.
  if (!has_taps(side) && route_) route_->set_filter(toward_[static_cast<std::size_t>(side)], nullptr);
  return Unit{};
}

void PairTaps::close_all() {
  for (auto& entry : entries_) {
    owners_.release(entry->id);
    close(*entry);
  }
  entries_.clear();
  // The side objects stay in sides_, so a repeated call, such as the destructor's, finds no
  // entries but still posts to io_, which must exist until then.
  for (auto& side : sides_)
    if (side) asio::post(io_, [side] { side->set_route(nullptr); });
  route_.reset();
}

TapRecord PairTaps::record_of(const Entry& entry) const {
  TapRecord record;
  record.id = entry.id;
  record.pair = pair_id_;
  record.side = side_text(entry.side);
  record.link = lossy_utf8(entry.link.link().native());
  record.read_only = entry.read_only;
  // Each counter is read on its own, so the four may come from slightly different moments; they
  // guard no other data, so relaxed order is enough.
  record.bytes_to_tap = entry.counts->to_tap.load(std::memory_order_relaxed);
  record.bytes_from_tap = entry.counts->from_tap.load(std::memory_order_relaxed);
  record.discarded = entry.counts->discarded.load(std::memory_order_relaxed);
  record.lost = entry.counts->lost.load(std::memory_order_relaxed);
  // Looked up by the lines the tap shares, which can be the other side's, so it may differ from
  // the side reported above.
  record.lines_owner = owners_.owner(entry.lines);
  return record;
}

Result<LinesClaim, VspError> PairTaps::claim_lines(LineSide side, std::string_view own_link, std::string_view link,
                                                   pid_t holder) {
  // A tap counts only if it shares this side's lines, whichever side it is on. For the side's own
  // link, tap may be end(), so it is dereferenced only when link is not empty.
  auto tap = std::find_if(entries_.begin(), entries_.end(),
                          [&](const auto& entry) { return entry->id == link && entry->lines == side; });
  if (!link.empty() && tap == entries_.end())
    return Failure{tap_error(pair_id_ + " has no tap " + std::string(link) + " sharing the lines of side " +
                             side_text(side))};
  // Answered before any claim is made, so a read-only tap never becomes the owner; the reply still
  // names whoever is.
  if (!link.empty() && (*tap)->read_only) return LinesClaim{false, owners_.owner(side).value_or(""), true};
  // The side's own link claims under its real name, so replies to others can show it.
  std::string name(link.empty() ? own_link : link);
  switch (owners_.claim(side, name, holder)) {
    case LinesOwners::Claim::granted:
      return LinesClaim{true, std::move(name)};
    case LinesOwners::Claim::busy:
      // owner() checks the holder again, so the name comes back empty if that program ended just
      // after the claim was refused.
      return LinesClaim{false, owners_.owner(side).value_or("")};
    case LinesOwners::Claim::holder_gone:
      break;
  }
  return Failure{tap_error("the program that set the lines of " + name + " has ended")};
}

std::vector<TapRecord> PairTaps::records() const {
  std::vector<TapRecord> records;
  for (const auto& entry : entries_) records.push_back(record_of(*entry));
  return records;
}

}  // namespace movri
