#pragma once
// What the desk says aloud. speak() queues a text and returns at once; queued texts are
// spoken one after another in order. Implementations accept calls from any thread.
#include <QString>

namespace orvane {

class Voice {
  public:
    enum class State {
        Starting,    // not known yet whether it can speak
        Ready,       // speaks
        Unavailable, // its engine or the audio output did not start: texts are dropped
    };

    virtual ~Voice() = default;
    virtual void speak(const QString &text) = 0;
    // Starts the engine now if it waits to be started; speak() starts it as well.
    virtual void start() {}
    virtual State state() const { return State::Ready; }
};

} // namespace orvane
