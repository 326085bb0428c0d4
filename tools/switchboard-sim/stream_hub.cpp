/*
 * Hands frames to the open streams through one queue each. A published frame first gets its number
 * and its place in the log, then goes to every outbox that is not ending. A new outbox is filled
 * with its greeting and replay before it joins the list. Sessions drain the queues, woken by
 * push() and finish().
 */
#include "tools/switchboard-sim/stream_hub.hpp"

#include <algorithm>

namespace ostrel::sim {

void Outbox::push(Outgoing item) {
  items.push_back(std::move(item));
  if (wake) wake();
}

Delivery Outbox::delivery() const {
  const Delivery written = connection_delivery ? connection_delivery() : Delivery::done;
  // Items may still be queued when all written bytes have been taken; held_back passes through
  // even then.
  if (written == Delivery::done && !items.empty()) return Delivery::sending;
  return written;
}

void Outbox::finish() {
  finished = true;
  if (wake) wake();
}

std::shared_ptr<Outbox> StreamHub::open(std::optional<std::int64_t> after,
                                        const HelloSettings& hello) {
  auto outbox = std::make_shared<Outbox>();
  if (hello.mode != HelloSettings::Mode::omit) {
    const Json frame{{"kind", "hello"}, {"seq", log_.last_seq()}};
    Outgoing greeting(std::make_shared<const std::string>(compact_text(frame)));
    // The queue is drained in order, so this delay holds back the replay behind the greeting too.
    if (hello.mode == HelloSettings::Mode::delay) greeting.delay = hello.delay;
    outbox->items.push_back(std::move(greeting));
  }
  if (after) {
    for (auto& text : log_.after(*after)) outbox->items.emplace_back(std::move(text));
  }
  open_.push_back(outbox);
  return outbox;
}

void StreamHub::remove(const Outbox& outbox) {
  std::erase_if(open_, [&](const auto& open) { return open.get() == &outbox; });
}

std::int64_t StreamHub::publish(Json frame) {
  auto appended = log_.append(std::move(frame));
  send(Outgoing(std::move(appended.text)));
  return appended.seq;
}

void StreamHub::send(const Outgoing& item) {
  for (const auto& outbox : open_) {
    if (!outbox->ending) outbox->push(item);
  }
}

std::size_t StreamHub::end_all(const Outgoing& item) {
  std::size_t ended = 0;
  for (const auto& outbox : open_) {
    if (outbox->ending) continue;
    // Items queued earlier still go out first. With three streams open and one already ending, the
    // call returns 2.
    outbox->ending = true;
    outbox->push(item);
    ++ended;
  }
  return ended;
}

std::size_t StreamHub::delivery_count(Delivery delivery) const {
  return static_cast<std::size_t>(std::ranges::count_if(
      open_, [&](const auto& outbox) { return outbox->delivery() == delivery; }));
}

}  // namespace ostrel::sim
