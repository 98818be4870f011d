#include "common/voice/EspeakVoice.h"

#include <espeak-ng/espeak_ng.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace orvane {

namespace {
constexpr auto AudioRetryAfter = std::chrono::seconds(60);

// espeak-ng 1.51 hangs in a second espeak_ng_Terminate within one load of its library: only
// the first engine started in this process is terminated (espeak-ng, once loaded, stays; the
// desk's module library, which holds this counter, is never unloaded either).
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
    bool started = false;  // the thread has been started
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

// espeak-ng and the audio libraries under it (about twenty) are loaded by the voice's thread
// when the engine first starts, not with the program: a window that speaks maps without
// waiting for them. Loaded once and kept for the process's life.
struct EspeakLibrary {
    decltype(&espeak_ng_InitializePath) initializePath = nullptr;
    decltype(&espeak_ng_Initialize) initialize = nullptr;
    decltype(&espeak_ng_InitializeOutput) initializeOutput = nullptr;
    decltype(&espeak_SetSynthCallback) setSynthCallback = nullptr;
    decltype(&espeak_ng_SetVoiceByName) setVoiceByName = nullptr;
    decltype(&espeak_ng_GetSampleRate) getSampleRate = nullptr;
    decltype(&espeak_ng_Synthesize) synthesize = nullptr;
    decltype(&espeak_ng_Terminate) terminate = nullptr;
    bool loaded = false;
};

const EspeakLibrary &espeak() {
    static const EspeakLibrary library = [] {
        EspeakLibrary l;
        void *h = dlopen(ORVANE_ESPEAK_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!h)
            return l;
        const auto bind = [h](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
            return fn != nullptr;
        };
        l.loaded = bind(l.initializePath, "espeak_ng_InitializePath") &&
                   bind(l.initialize, "espeak_ng_Initialize") &&
                   bind(l.initializeOutput, "espeak_ng_InitializeOutput") &&
                   bind(l.setSynthCallback, "espeak_SetSynthCallback") &&
                   bind(l.setVoiceByName, "espeak_ng_SetVoiceByName") &&
                   bind(l.getSampleRate, "espeak_ng_GetSampleRate") &&
                   bind(l.synthesize, "espeak_ng_Synthesize") && bind(l.terminate, "espeak_ng_Terminate");
        return l;
    }();
    return library;
}

bool startEngine(bool withSink, bool &initialised) {
    const EspeakLibrary &e = espeak();
    if (!e.loaded)
        return false; // not installed: the voice is silent
    e.initializePath(nullptr);
    initialised = e.initialize(nullptr) == ENS_OK;
    if (!initialised)
        return false;
    const int mode =
        withSink ? ENOUTPUT_MODE_SYNCHRONOUS : (ENOUTPUT_MODE_SYNCHRONOUS | ENOUTPUT_MODE_SPEAK_AUDIO);
    if (e.initializeOutput(espeak_ng_OUTPUT_MODE(mode), 0, nullptr) != ENS_OK)
        return false;
    e.setSynthCallback(&EspeakCallback::call);
    return e.setVoiceByName("cmn") == ENS_OK;
}

void say(EspeakVoice::Shared &shared, const QString &text) {
    if (!shared.sink && std::chrono::steady_clock::now() < shared.audioRetry)
        return;
    shared.current = text;
    const QByteArray utf8 = text.toUtf8();
    const espeak_ng_STATUS status = espeak().synthesize(utf8.constData(), size_t(utf8.size()) + 1, 0,
                                                        POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &shared);
    if (status == ENS_AUDIO_ERROR)
        shared.audioRetry = std::chrono::steady_clock::now() + AudioRetryAfter;
    shared.audioFailed = status == ENS_AUDIO_ERROR;
}

} // namespace

EspeakVoice::EspeakVoice(Start when) : EspeakVoice(SampleSink(), when) {}

EspeakVoice::EspeakVoice(SampleSink sink, Start when) : shared_(std::make_shared<Shared>(std::move(sink))) {
    if (when == Start::Now)
        start();
}

void EspeakVoice::start() {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->started || shared_->stopping)
            return;
        shared_->started = true;
    }
    std::thread([shared = shared_] { run(shared); }).detach();
}

EspeakVoice::~EspeakVoice() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->next.reset();
    if (!shared_->started)
        return; // never started: no thread to wait for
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
    start(); // spoken once the engine has started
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
        s.sampleRate = espeak().getSampleRate();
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
        espeak().terminate();
    lock.lock();
    s.finished = true;
    s.idle.notify_all();
}

} // namespace orvane
