#pragma once
// What the desk says aloud. speak() queues a text and returns at once; queued texts are
// spoken one after another in order. Implementations accept calls from any thread.
#include <QString>

namespace orvane {

class Voice {
  public:
    virtual ~Voice() = default;
    virtual void speak(const QString &text) = 0;
};

} // namespace orvane
