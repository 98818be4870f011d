#include "common/voice/EspeakVoice.h"

#include <espeak-ng/espeak_ng.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace orvane {

namespace {
constexpr auto AudioRetryAfter = std::chrono::seconds(60);

// espeak-ng 1.51 hangs in a second espeak_ng_Terminate within one load of its library: only
// the first engine started in this load is terminated. The module library has one voice
// per load, and unloading it unloads espeak-ng as well, so there the engine always is.
std::atomic<int> enginesStarted{0};
} // namespace

// Everything the voice's thread uses: owned jointly by the voice and its thread, so a thread
// left to finish a text after the voice is gone still has it.
struct EspeakVoice::Shared {
    enum class State { Starting, Ready, Silent };

    explicit Shared(SampleSink s) : sink(std::move(s)) {}

    SampleSink sink;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::optional<QString> next; // the one text waiting; a newer one replaces it
    bool speaking = false;
    bool finished = false; // the thread has left its loop
    std::atomic<bool> stopping{false};
    State state = State::Starting;
    std::atomic<int> sampleRate{0};
    QString current; // the text being synthesised (voice thread only)
    // After a failed audio output, texts are dropped for a while instead of failing each time.
    std::chrono::steady_clock::time_point audioRetry{};
    std::atomic<bool> audioFailed{false}; // the last text could not reach the audio output
};

// The engine calls back with a plain function; the shared state travels as the user data.
struct EspeakCallback {
    static int call(short *wav, int count, espeak_EVENT *events) {
        auto *shared = events ? static_cast<EspeakVoice::Shared *>(events->user_data) : nullptr;
        if (!shared)
            return 0;
        if (shared->stopping.load())
            return 1; // abandon the rest of the text
        if (wav && count > 0 && shared->sink)
            shared->sink(shared->current, reinterpret_cast<const int16_t *>(wav), count);
        return 0;
    }
};

namespace {

bool startEngine(bool withSink, bool &initialised) {
    espeak_ng_InitializePath(nullptr);
    initialised = espeak_ng_Initialize(nullptr) == ENS_OK;
    if (!initialised)
        return false;
    const int mode =
        withSink ? ENOUTPUT_MODE_SYNCHRONOUS : (ENOUTPUT_MODE_SYNCHRONOUS | ENOUTPUT_MODE_SPEAK_AUDIO);
    if (espeak_ng_InitializeOutput(espeak_ng_OUTPUT_MODE(mode), 0, nullptr) != ENS_OK)
        return false;
    espeak_SetSynthCallback(&EspeakCallback::call);
    return espeak_ng_SetVoiceByName("cmn") == ENS_OK;
}

void say(EspeakVoice::Shared &shared, const QString &text) {
    if (!shared.sink && std::chrono::steady_clock::now() < shared.audioRetry)
        return;
    shared.current = text;
    const QByteArray utf8 = text.toUtf8();
    const espeak_ng_STATUS status = espeak_ng_Synthesize(
        utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &shared);
    if (status == ENS_AUDIO_ERROR)
        shared.audioRetry = std::chrono::steady_clock::now() + AudioRetryAfter;
    shared.audioFailed = status == ENS_AUDIO_ERROR;
}

} // namespace

EspeakVoice::EspeakVoice() : EspeakVoice(SampleSink()) {}

EspeakVoice::EspeakVoice(SampleSink sink) : shared_(std::make_shared<Shared>(std::move(sink))) {
    std::thread([shared = shared_] { run(shared); }).detach();
}

EspeakVoice::~EspeakVoice() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->next.reset();
    shared_->wake.notify_all();
    // A text being spoken to the audio output cannot always be cut short: the host's exit
    // or the library's release does not wait for it beyond this.
    shared_->idle.wait_for(lock, std::chrono::milliseconds(ReleaseWaitMs),
                           [this] { return shared_->finished; });
}

void EspeakVoice::speak(const QString &text) {
    if (text.isEmpty())
        return;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping || shared_->state == Shared::State::Silent)
            return;
        shared_->next = text; // replaces a text not yet begun
    }
    shared_->wake.notify_one();
}

Voice::State EspeakVoice::state() const {
    std::lock_guard lock(shared_->mutex);
    switch (shared_->state) {
    case Shared::State::Starting:
        return State::Starting;
    case Shared::State::Silent:
        return State::Unavailable;
    case Shared::State::Ready:
        break;
    }
    return shared_->audioFailed ? State::Unavailable : State::Ready;
}

bool EspeakVoice::waitUntilIdle(int timeoutMs) {
    std::unique_lock lock(shared_->mutex);
    return shared_->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return shared_->state != Shared::State::Starting && !shared_->next && !shared_->speaking;
    });
}

int EspeakVoice::sampleRate() const {
    return shared_->sampleRate.load();
}

void EspeakVoice::run(const std::shared_ptr<Shared> &shared) {
    Shared &s = *shared;
    bool initialised = false;
    const bool started = startEngine(bool(s.sink), initialised);
    if (started)
        s.sampleRate = espeak_ng_GetSampleRate();
    const bool firstEngine = initialised && enginesStarted.fetch_add(1) == 0;
    std::unique_lock lock(s.mutex);
    s.state = started ? Shared::State::Ready : Shared::State::Silent;
    if (!started)
        s.next.reset();
    s.idle.notify_all();
    while (started) {
        s.wake.wait(lock, [&] { return s.stopping || s.next; });
        if (s.stopping)
            break;
        const QString text = *s.next;
        s.next.reset();
        s.speaking = true;
        lock.unlock();
        say(s, text);
        lock.lock();
        s.speaking = false;
        if (!s.next)
            s.idle.notify_all();
    }
    lock.unlock();
    // Terminate on the thread that initialised; it also releases the audio output.
    if (initialised && firstEngine)
        espeak_ng_Terminate();
    lock.lock();
    s.finished = true;
    s.idle.notify_all();
}

} // namespace orvane
