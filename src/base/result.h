// A value or an error with its message text.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace sm2 {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool Ok() const { return state_.index() == 0; }
  explicit operator bool() const { return Ok(); }

  T& Value() & {
    assert(Ok());
    return std::get<0>(state_);
  }
  const T& Value() const& {
    assert(Ok());
    return std::get<0>(state_);
  }
  T&& Value() && {
    assert(Ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }
  T& operator*() & { return Value(); }
  const T& operator*() const& { return Value(); }

  const Error& GetError() const {
    assert(!Ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, Error> state_;
};

struct Unit {};

// The result of an operation that yields nothing but success or an error.
using Status = Result<Unit>;

inline Status Success() { return Unit{}; }

}  // namespace sm2
