#pragma once
// The desk's voice: espeak-ng with its Mandarin voice "cmn", run on a thread of its own. A
// text given while another is spoken replaces any text still waiting, so at a busy door the
// voice speaks the latest check instead of falling behind. The engine is started on that
// thread, so creating the voice costs the creating thread nothing; without espeak-ng data or
// an audio output the voice is silent and speak() still returns at once. espeak-ng keeps one global engine,
// so only one EspeakVoice may exist in a process at a time. speak() may be called from any thread.
#include "common/voice/Voice.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace orvane {

class EspeakVoice final : public Voice {
  public:
    // Receives the synthesised 16-bit mono samples of one text, in pieces, instead of the
    // audio output; called on the voice's thread.
    using SampleSink = std::function<void(const QString &text, const int16_t *samples, int count)>;

    // When the engine starts: at once, or at start() or the first speak(), so that a window
    // that has a voice maps before the engine reads its data and opens the audio output.
    enum class Start { Now, Later };

    // Speaks through the default audio output.
    explicit EspeakVoice(Start when = Start::Now);
    // Synthesises into memory and hands the samples to sink.
    explicit EspeakVoice(SampleSink sink, Start when = Start::Now);
    // Drops the text not yet begun and asks the one being spoken to end; waits for the voice's
    // thread at most ReleaseWaitMs, then leaves it to end on its own (it keeps its own state).
    ~EspeakVoice() override;

    static constexpr int ReleaseWaitMs = 900;

    EspeakVoice(const EspeakVoice &) = delete;
    EspeakVoice &operator=(const EspeakVoice &) = delete;

    void speak(const QString &text) override;
    void start() override;
    // Unavailable also while the audio output has failed and is not being tried again yet.
    State state() const override;

    // Waits until the texts given so far have been spoken (or dropped); false on time-out.
    bool waitUntilIdle(int timeoutMs);
    // Samples per second of the engine's output (valid once a text has been synthesised).
    int sampleRate() const;

    // What the voice and its thread share (defined beside the engine code).
    struct Shared;

  private:
    static void run(const std::shared_ptr<Shared> &shared);
    friend struct EspeakCallback;

    std::shared_ptr<Shared> shared_;
};

} // namespace orvane
