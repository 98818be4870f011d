// The desk's voice with the real espeak-ng engine, synthesising into memory.
#include "common/voice/EspeakVoice.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStringList>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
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

TEST(EspeakVoice, ANewTextReplacesTheOneNotYetBegun) {
    Heard heard;
    Gate gate;
    EspeakVoice voice([&](const QString &text, const int16_t *s, int n) {
        heard.add(text, s, n);
        gate.pass();
    });
    // Three checks in quick succession: the first is being spoken when the others come.
    const QStringList texts{"张三同学你好,欢迎来上课", "李四同学你好", "现在没有你的课程"};
    voice.speak(texts[0]);
    gate.waitEntered();
    ASSERT_TRUE(gate.entered);
    voice.speak(texts[1]); // returns at once
    voice.speak(texts[2]);
    EXPECT_EQ(heard.order, QStringList{texts[0]});
    gate.open = true;
    ASSERT_TRUE(voice.waitUntilIdle(30000));
    EXPECT_EQ(voice.state(), Voice::State::Ready);

    std::lock_guard lock(heard.mutex);
    // The one being spoken finished; the newest replaced the one waiting.
    EXPECT_EQ(heard.order, (QStringList{texts[0], texts[2]}));
    ASSERT_GT(voice.sampleRate(), 0);
    for (const QString &t : {texts[0], texts[2]}) {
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
        voice.speak(QStringLiteral("第0位同学你好,欢迎来上课"));
        gate.waitEntered();
        for (int i = 1; i < 20; ++i)
            voice.speak(QStringLiteral("第%1位同学你好,欢迎来上课").arg(i));
        // Let the first text go on only once the release below has begun.
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            gate.open = true;
        });
    }
    opener.join();
    EXPECT_EQ(heard.order, QStringList{"第0位同学你好,欢迎来上课"});
}

// Kept last: the voice's thread outlives the voice here until the output lets it go.
TEST(EspeakVoice, ReleaseWaitsForASlowOutputAtMostASecond) {
    auto gate = std::make_shared<Gate>();
    std::weak_ptr<Gate> held = gate;
    QElapsedTimer released;
    {
        // An output that takes its time over every piece, as an audio device playing a
        // nine-second prompt does.
        EspeakVoice voice([gate](const QString &, const int16_t *, int) { gate->pass(); });
        voice.speak(QStringLiteral("张三,你的免费试听时间已到,请到前台办理报名手续,谢谢"));
        gate->waitEntered();
        ASSERT_TRUE(gate->entered);
        released.start();
    }
    EXPECT_LT(released.elapsed(), 1000);
    // Let the thread end before the next voice starts the engine again.
    gate->open = true;
    gate.reset();
    for (int i = 0; i < 5000 && !held.expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(held.expired());
}

} // namespace

TEST(EspeakVoice, AVoiceStartedLaterStartsAtStartOrItsFirstText) {
    for (const bool byStart : {true, false}) {
        std::atomic<int> samples{0};
        EspeakVoice voice([&](const QString &, const int16_t *, int n) { samples += n; },
                          EspeakVoice::Start::Later);
        // Nothing runs until asked: no engine, no thread.
        EXPECT_EQ(voice.state(), Voice::State::Starting);
        EXPECT_EQ(voice.sampleRate(), 0);
        if (byStart) {
            voice.start();
            ASSERT_TRUE(voice.waitUntilIdle(10000));
            EXPECT_EQ(voice.state(), Voice::State::Ready);
            EXPECT_EQ(samples.load(), 0);
        }
        voice.speak(QStringLiteral("你好"));
        ASSERT_TRUE(voice.waitUntilIdle(10000)) << byStart;
        EXPECT_GT(samples.load(), 0) << byStart;
    }
}
