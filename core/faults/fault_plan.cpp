/*
 * Turns a JSON object of fault settings into a checked FaultPlan, and a plan back into JSON.
 * Members are read one after another and the first bad one ends the parse, so an error names one
 * member and no half-filled plan gets out. A missing or null member takes its default; members
 * with other names are ignored.
 */
#include "core/faults/fault_plan.h"

#include <cmath>
#include <optional>

namespace movri {

namespace {

// Any JSON number will do, so 1 is as good as 1.0. The finite test is needed because NaN is
// neither below 0 nor above 1 and would pass both comparisons.
Result<double> probability(const Json& args, const char* name) {
  if (!args.contains(name) || args[name].is_null()) return 0.0;
  const Json& value = args[name];
  if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < 0 || value.get<double>() > 1)
    return fail(std::string(name) + " must be a probability from 0 to 1");
  return value.get<double>();
}

// The value is compared as a signed 64-bit number before it is narrowed, so -1 is refused rather
// than becoming 4294967295. A fraction such as 5.0 is not an integer here and is refused too.
Result<std::uint32_t> whole(const Json& args, const char* name, std::uint32_t fallback, std::uint32_t most,
                            const char* unit) {
  if (!args.contains(name) || args[name].is_null()) return fallback;
  const Json& value = args[name];
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > most)
    return fail(std::string(name) + " must be a whole number of " + unit + " from 0 to " + std::to_string(most));
  return static_cast<std::uint32_t>(value.get<std::int64_t>());
}

}  // namespace

Result<FaultPlan> fault_plan_from_json(const Json& args) {
  FaultPlan plan;
  if (args.contains("seed") && !args["seed"].is_null()) {
    const Json& seed = args["seed"];
    // The seed may use all 64 bits, which whole() cannot hold. Parsed text gives an unsigned
    // number, while a Json built from a C++ int is signed, hence the second test.
    if (!seed.is_number_unsigned() && !(seed.is_number_integer() && seed.get<std::int64_t>() >= 0))
      return fail("seed must be a whole number from 0 to 18446744073709551615");
    plan.seed = seed.get<std::uint64_t>();
  }
  auto take = [](auto result, auto& into) -> std::optional<std::string> {
    if (!result) return result.error();
    into = *result;
    return std::nullopt;
  };
  if (auto error = take(whole(args, "delay_ms", 0, most_fault_ms, "milliseconds"), plan.delay_ms)) return fail(*error);
  if (auto error = take(whole(args, "jitter_ms", 0, most_fault_ms, "milliseconds"), plan.jitter_ms)) return fail(*error);
  if (auto error = take(probability(args, "drop"), plan.drop)) return fail(*error);
  if (auto error = take(probability(args, "flip"), plan.flip)) return fail(*error);
  if (auto error = take(probability(args, "noise"), plan.noise)) return fail(*error);
  if (auto error = take(whole(args, "noise_bytes", 8, most_noise_bytes, "bytes"), plan.noise_bytes)) return fail(*error);
  // whole() lets 0 through, so it is refused here, even when noise itself is off.
  if (plan.noise_bytes == 0) return fail("noise_bytes must be a whole number of bytes from 1 to 256");
  if (auto error = take(probability(args, "stall"), plan.stall)) return fail(*error);
  if (auto error = take(whole(args, "stall_ms", 0, most_fault_ms, "milliseconds"), plan.stall_ms)) return fail(*error);
  if (auto error = take(probability(args, "hangup"), plan.hangup)) return fail(*error);
  if (auto error = take(whole(args, "hangup_ms", 0, most_fault_ms, "milliseconds"), plan.hangup_ms))
    return fail(*error);
  if (auto error = take(probability(args, "parity"), plan.parity)) return fail(*error);
  if (auto error = take(probability(args, "framing"), plan.framing)) return fail(*error);
  return plan;
}

Json to_json(const FaultPlan& plan) {
  Json json = Json::object();
  json["seed"] = plan.seed;
  json["delay_ms"] = plan.delay_ms;
  json["jitter_ms"] = plan.jitter_ms;
  json["drop"] = plan.drop;
  json["flip"] = plan.flip;
  json["noise"] = plan.noise;
  json["noise_bytes"] = plan.noise_bytes;
  json["stall"] = plan.stall;
  json["stall_ms"] = plan.stall_ms;
  json["hangup"] = plan.hangup;
  json["hangup_ms"] = plan.hangup_ms;
  json["parity"] = plan.parity;
  json["framing"] = plan.framing;
  return json;
}

}  // namespace movri
