/*
 * Carries messages from the workers to the window through one shared queue, whose mutex guards
 * both the items and the flag that says the receiver is still there.
 */
#include "messages.hpp"

#include <iterator>

namespace launcher {

bool Sender::send(Msg m) const {
    std::lock_guard lock(q_->mutex);
    if (!q_->receiver_open) return false;
    q_->items.push_back(std::move(m));
    return true;
}

Receiver& Receiver::operator=(Receiver&& other) noexcept {
    if (this != &other) {
        close();
        // The old queue is closed first, so its senders start to fail rather than fill a queue
        // nobody reads.
        q_ = std::move(other.q_);
    }
    return *this;
}

Receiver::~Receiver() { close(); }

void Receiver::close() noexcept {
    if (!q_) return;
    // Declared outside the lock so that the messages are destroyed after the mutex is released.
    std::deque<Msg> dropped;
    {
        std::lock_guard lock(q_->mutex);
        q_->receiver_open = false;
        dropped.swap(q_->items);
    }
}

std::optional<Msg> Receiver::try_recv() {
    std::lock_guard lock(q_->mutex);
    if (q_->items.empty()) return std::nullopt;
    Msg m = std::move(q_->items.front());
    q_->items.pop_front();
    return m;
}

std::vector<Msg> Receiver::drain() {
    std::deque<Msg> taken;
    {
        std::lock_guard lock(q_->mutex);
        taken.swap(q_->items);
    }
    return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

Channel Channel::make() {
    auto q = std::make_shared<detail::MsgQueue>();
    return Channel{Sender(q), Receiver(q)};
}

}  // namespace launcher
