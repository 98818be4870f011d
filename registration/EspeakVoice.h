#pragma once
// The desk's voice: espeak-ng with its Mandarin voice "cmn", run on a thread of its own that
// speaks queued texts in order. The engine is started on that thread, so creating the voice
// costs the creating thread nothing; without espeak-ng data or an audio output the voice is
// silent and speak() still returns at once. espeak-ng keeps one global engine, so only one
// EspeakVoice may exist in a process at a time. speak() may be called from any thread.
#include "registration/Voice.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orvane {

class EspeakVoice final : public Voice {
  public:
    // Receives the synthesised 16-bit mono samples of one text, in pieces, instead of the
    // audio output; called on the voice's thread.
    using SampleSink = std::function<void(const QString &text, const int16_t *samples, int count)>;

    // Speaks through the default audio output.
    EspeakVoice();
    // Synthesises into memory and hands the samples to sink.
    explicit EspeakVoice(SampleSink sink);
    // Drops the texts not yet begun, ends the one being spoken, stops the thread and the engine.
    ~EspeakVoice() override;

    EspeakVoice(const EspeakVoice &) = delete;
    EspeakVoice &operator=(const EspeakVoice &) = delete;

    void speak(const QString &text) override;

    // Waits until every text queued so far has been spoken (or dropped); false on time-out.
    bool waitUntilIdle(int timeoutMs);
    // Samples per second of the engine's output (valid once a text has been synthesised).
    int sampleRate() const;

  private:
    enum class State { Starting, Ready, Silent };

    void run();
    bool startEngine(bool &initialised);
    void say(const QString &text);
    friend struct EspeakCallback;

    SampleSink sink_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<QString> queue_;
    bool speaking_ = false;
    std::atomic<bool> stopping_{false};
    State state_ = State::Starting;
    std::atomic<int> sampleRate_{0};
    QString current_; // the text being synthesised (voice thread only)
    // After a failed audio output, texts are dropped for a while instead of failing each time.
    std::chrono::steady_clock::time_point audioRetry_{};
    std::thread thread_;
};

} // namespace orvane
