#include "registration/EspeakVoice.h"

#include <espeak-ng/espeak_ng.h>

namespace orvane {

namespace {
constexpr auto AudioRetryAfter = std::chrono::seconds(60);

// espeak-ng 1.51 hangs in a second espeak_ng_Terminate within one load of its library: only
// the first engine started in this load is terminated. The module library has one voice
// per load, and unloading it unloads espeak-ng as well, so there the engine always is.
std::atomic<int> enginesStarted{0};
} // namespace

// The engine calls back with a plain function; the voice travels as the text's user data.
struct EspeakCallback {
    static int call(short *wav, int count, espeak_EVENT *events) {
        auto *voice = events ? static_cast<EspeakVoice *>(events->user_data) : nullptr;
        if (!voice)
            return 0;
        if (voice->stopping_.load())
            return 1; // abandon the rest of the text
        if (wav && count > 0 && voice->sink_)
            voice->sink_(voice->current_, reinterpret_cast<const int16_t *>(wav), count);
        return 0;
    }
};

EspeakVoice::EspeakVoice() : thread_([this] { run(); }) {}

EspeakVoice::EspeakVoice(SampleSink sink) : sink_(std::move(sink)), thread_([this] { run(); }) {}

EspeakVoice::~EspeakVoice() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void EspeakVoice::speak(const QString &text) {
    if (text.isEmpty())
        return;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || state_ == State::Silent)
            return;
        queue_.push_back(text);
    }
    wake_.notify_one();
}

bool EspeakVoice::waitUntilIdle(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return state_ != State::Starting && queue_.empty() && !speaking_; });
}

int EspeakVoice::sampleRate() const {
    return sampleRate_.load();
}

bool EspeakVoice::startEngine(bool &initialised) {
    espeak_ng_InitializePath(nullptr);
    initialised = espeak_ng_Initialize(nullptr) == ENS_OK;
    if (!initialised)
        return false;
    const int mode =
        sink_ ? ENOUTPUT_MODE_SYNCHRONOUS : (ENOUTPUT_MODE_SYNCHRONOUS | ENOUTPUT_MODE_SPEAK_AUDIO);
    if (espeak_ng_InitializeOutput(espeak_ng_OUTPUT_MODE(mode), 0, nullptr) != ENS_OK)
        return false;
    espeak_SetSynthCallback(&EspeakCallback::call);
    if (espeak_ng_SetVoiceByName("cmn") != ENS_OK)
        return false;
    sampleRate_ = espeak_ng_GetSampleRate();
    return true;
}

void EspeakVoice::say(const QString &text) {
    if (!sink_ && std::chrono::steady_clock::now() < audioRetry_)
        return;
    current_ = text;
    const QByteArray utf8 = text.toUtf8();
    const espeak_ng_STATUS status = espeak_ng_Synthesize(utf8.constData(), size_t(utf8.size()) + 1, 0,
                                                         POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, this);
    if (status == ENS_AUDIO_ERROR)
        audioRetry_ = std::chrono::steady_clock::now() + AudioRetryAfter;
}

void EspeakVoice::run() {
    bool initialised = false;
    const bool started = startEngine(initialised);
    const bool firstEngine = initialised && enginesStarted.fetch_add(1) == 0;
    std::unique_lock lock(mutex_);
    state_ = started ? State::Ready : State::Silent;
    if (!started)
        queue_.clear();
    idle_.notify_all();
    while (started) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            break;
        const QString text = queue_.front();
        queue_.pop_front();
        speaking_ = true;
        lock.unlock();
        say(text);
        lock.lock();
        speaking_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
    lock.unlock();
    // Terminate on the thread that initialised; it also releases the audio output.
    if (initialised && firstEngine)
        espeak_ng_Terminate();
}

} // namespace orvane
