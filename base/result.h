/*
 * Keeps the outcome in a two-slot variant, slot 0 for success and slot 1 for failure. The
 * constructor's argument type picks the slot: a plain value succeeds, a Failure wrapper fails.
 * Callers check ok() before reading either side.
 */
#pragma once
// A value or one error, returned across module boundaries instead of throwing.

#include <string>
#include <utility>
#include <variant>

namespace movri {

// The wrapper keeps errors apart from values even when T and E are the same type, as in
// Result<std::string>.
template <class E>
struct Failure {
  E error;
};

// Taking E by value makes a string literal deduce as const char*, which can still convert to a
// std::string error.
template <class E>
Failure(E) -> Failure<E>;

inline Failure<std::string> fail(std::string text) { return {std::move(text)}; }

template <class T, class E = std::string>
class Result {
 public:
  Result()
    requires std::is_default_constructible_v<T>
      : data_(std::in_place_index<0>) {}
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  Result(Failure<F> failure) : data_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Reading the side that is not held throws std::bad_variant_access; the same goes for the arrow
  // and star operators and for error().
  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  // The reference points into the expiring Result, so move the value out before that Result is
  // gone.
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return std::get<1>(data_); }
  const E& error() const& { return std::get<1>(data_); }
  E&& error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, E> data_;
};

// Operations that succeed with nothing to say.
struct Unit {};

// A default-constructed Status is a success, since Unit is default-constructible.
template <class E = std::string>
using Status = Result<Unit, E>;

}  // namespace movri
