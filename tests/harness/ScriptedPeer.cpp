/*
 * Plays the far end of a serial line from a script held in two queues. Replies wait in replies_
 * until received() records a write; each write uses up at most one reply, which sendAt() turns
 * into timed bytes in readable_. nextReadableUs() and take() then serve those bytes by their due
 * time.
 */
#include "harness/ScriptedPeer.h"

#include "support/LineTiming.h"

std::vector<uint8_t> ScriptedPeer::written() const {
    std::vector<uint8_t> all;
    for (const auto& w : writes)
        all.insert(all.end(), w.bytes.begin(), w.bytes.end());
    return all;
}

void ScriptedPeer::sendAt(int64_t atUs, const std::vector<uint8_t>& bytes, int64_t gapUs) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Equal keys in a multimap keep their insertion order, so with gapUs 0 the bytes still
        // come out as they were given.
        readable_.emplace(atUs + static_cast<int64_t>(i) * gapUs, bytes[i]);
    }
}

void ScriptedPeer::replyToNextWrite(const std::vector<uint8_t>& bytes, int64_t delayUs,
                                    int64_t gapUs) {
    replies_.push_back({bytes, delayUs, gapUs});
}

void ScriptedPeer::replyAfterNextWrite(const std::vector<uint8_t>& bytes, int64_t delayUs) {
    replies_.push_back({bytes, delayUs, 0, true});
}

void ScriptedPeer::lineOpened(const LineSettings& settings, int64_t nowUs) {
    opens.push_back(settings);
    openTimesUs.push_back(nowUs);
}

void ScriptedPeer::lineClosed(int64_t nowUs) {
    closeTimesUs.push_back(nowUs);
}

void ScriptedPeer::received(const uint8_t* data, size_t count, const LineSettings& settings,
                            int64_t nowUs) {
    writes.push_back({std::vector<uint8_t>(data, data + count), settings, nowUs});
    if (!replies_.empty()) {
        const Reply& reply = replies_.front();
        // The delay counts from the last byte's crossing for replyAfterNextWrite(), and from the
        // start of the write otherwise.
        const int64_t crossedUs =
            reply.afterLastByte ? lineTimeUs(settings, static_cast<int64_t>(count)) : 0;
        sendAt(nowUs + crossedUs + reply.delayUs, reply.bytes, reply.gapUs);
        // Popped last, because reply refers into the queue until here.
        replies_.pop_front();
    }
}

std::optional<int64_t> ScriptedPeer::nextReadableUs() const {
    if (readable_.empty())
        return std::nullopt;
    return readable_.begin()->first;
}

size_t ScriptedPeer::take(uint8_t* buffer, size_t max, int64_t nowUs) {
    ++takeCalls;
    size_t taken = 0;
    while (taken < max && !readable_.empty() && readable_.begin()->first <= nowUs) {
        buffer[taken++] = readable_.begin()->second;
        readable_.erase(readable_.begin());
    }
    return taken;
}
