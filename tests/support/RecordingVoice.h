#pragma once
// A voice that records what it is asked to say instead of speaking, for the tests of the desk
// and of 设置's 试听. Any thread may call speak().
#include "common/voice/Voice.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

namespace orvane::test {

class RecordingVoice : public Voice {
  public:
    State state() const override { return state_; }
    std::atomic<State> state_{State::Ready};

    void speak(const QString &text) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            spoken_ << text;
            hook = onSpeak;
        }
        if (hook)
            hook();
    }
    QStringList spoken() const {
        std::lock_guard lock(mutex_);
        return spoken_;
    }
    std::function<void()> onSpeak; // runs on the worker while the check is under way

  private:
    mutable std::mutex mutex_;
    QStringList spoken_;
};

} // namespace orvane::test
