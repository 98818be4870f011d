// The desk's voice with the real espeak-ng engine, synthesising into memory.
#include "registration/EspeakVoice.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

using namespace orvane;

namespace {

struct Heard {
    std::mutex mutex;
    QStringList order; // texts in the order their first samples came
    std::map<QString, long> samples;
    std::map<QString, double> energy;

    void add(const QString &text, const int16_t *s, int n) {
        std::lock_guard lock(mutex);
        if (!order.contains(text))
            order << text;
        samples[text] += n;
        for (int i = 0; i < n; ++i)
            energy[text] += double(s[i]) * s[i];
    }
};

// Holds the voice's thread inside the first text until released.
struct Gate {
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    void pass() {
        entered = true;
        for (int i = 0; i < 5000 && !open; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    void waitEntered() {
        for (int i = 0; i < 5000 && !entered; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

TEST(EspeakVoice, SpeaksChineseTextsIntoMemoryOneAfterAnotherInOrder) {
    Heard heard;
    Gate gate;
    EspeakVoice voice([&](const QString &text, const int16_t *s, int n) {
        heard.add(text, s, n);
        gate.pass();
    });
    const QStringList texts{"张三同学你好,欢迎来上课", "李四同学你好", "现在没有你的课程"};
    voice.speak(texts[0]);
    gate.waitEntered();
    ASSERT_TRUE(gate.entered);
    // The voice is busy with the first text: further texts are queued, not waited for.
    voice.speak(texts[1]);
    voice.speak(texts[2]);
    EXPECT_EQ(heard.order, QStringList{texts[0]});
    gate.open = true;
    ASSERT_TRUE(voice.waitUntilIdle(30000));

    std::lock_guard lock(heard.mutex);
    EXPECT_EQ(heard.order, texts);
    ASSERT_GT(voice.sampleRate(), 0);
    for (const QString &t : texts) {
        // A spoken sentence lasts well over half a second, and it is not silence.
        EXPECT_GT(heard.samples[t], voice.sampleRate() / 2) << t.toStdString();
        EXPECT_GT(std::sqrt(heard.energy[t] / double(heard.samples[t])), 100.0) << t.toStdString();
    }
}

TEST(EspeakVoice, EmptyTextIsNotSpokenAndReleaseDropsWhatWasNotBegun) {
    Heard heard;
    Gate gate;
    std::thread opener;
    {
        EspeakVoice voice([&](const QString &text, const int16_t *s, int n) {
            heard.add(text, s, n);
            gate.pass();
        });
        voice.speak(QString());
        ASSERT_TRUE(voice.waitUntilIdle(30000));
        EXPECT_TRUE(heard.order.isEmpty());
        for (int i = 0; i < 20; ++i)
            voice.speak(QStringLiteral("第%1位同学你好,欢迎来上课").arg(i));
        gate.waitEntered();
        // Let the first text go on only once the release below has begun.
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            gate.open = true;
        });
    }
    opener.join();
    EXPECT_EQ(heard.order, QStringList{"第0位同学你好,欢迎来上课"});
}

} // namespace
