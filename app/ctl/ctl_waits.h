#pragma once
// How long movri-vsp-ctl waits for the service before it gives up with the
// reason: to connect, and for each answer.

#include <chrono>

namespace movri::ctl {

// 10 s, or MOVRI_VSP_CTL_TIMEOUT_MS when that is a positive number of
// milliseconds (the tests make the waits short with it).
std::chrono::milliseconds answer_wait();

// What a remote pair's create waits beyond an answer: the service answers it
// once its first connection is made, which it gives 5 s and half a second more.
inline constexpr std::chrono::milliseconds remote_connect_wait{10000};

}  // namespace movri::ctl
