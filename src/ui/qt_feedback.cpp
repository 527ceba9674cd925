// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qt_feedback.h"

#include "common/feedback.h"
#include "common/wave_file.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <alsa/asoundlib.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Connects the core's sound and message-box hooks to Qt. Both hooks pass their work to
// runOnUiThread, which calls it directly on the UI thread and otherwise posts it there. A sound is
// posted and forgotten, while a message box holds the asking thread until it is closed. Without an
// application object nothing is run.
void runOnUiThread(const std::function<void()>& fn, bool wait)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // A blocking queued call to the thread it is made from would deadlock, so the UI thread calls
    // fn itself.
    if (QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, fn, wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

// ALSA's own messages go to standard error; a machine without a sound device
// is no fault of ours, and a missing sound is never reported.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Plays the feedback sounds one after another on a thread of its own, through
// ALSA's default device (which a sound server takes over where one runs).
class WavePlayer {
  public:
    WavePlayer() : worker_([this] { run(); }) {}
    ~WavePlayer()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        worker_.join();
    }
    void play(const std::string& path)
    {
        {
            std::lock_guard lock(mutex_);
            // A burst of requests plays the last few, not a backlog.
            if (queue_.size() >= 2) queue_.pop_front();
            queue_.push_back(path);
        }
        wake_.notify_one();
    }

  private:
    void run()
    {
        snd_lib_error_set_handler(quietAlsa);
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            const std::string path = queue_.front();
            queue_.pop_front();
            lock.unlock();
            playOne(path);
            lock.lock();
        }
    }
    const WaveSound* sound(const std::string& path)
    {
        auto it = sounds_.find(path);
        if (it == sounds_.end()) {
            std::ifstream f(path, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            WaveSound w;
            std::string error;
            it = sounds_
                     .emplace(path, parseWave(bytes, w, error) ? std::optional<WaveSound>(std::move(w))
                                                               : std::nullopt)
                     .first;
        }
        return it->second ? &*it->second : nullptr;
    }
    void playOne(const std::string& path)
    {
        const WaveSound* w = sound(path);
        if (!w) return;
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return;
        const snd_pcm_format_t format = w->bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
        if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, w->channels, w->sampleRate, 1,
                               200000) == 0) {
            const size_t frameBytes = size_t(w->channels) * (w->bitsPerSample / 8);
            const snd_pcm_uframes_t frames = w->samples.size() / frameBytes;
            snd_pcm_uframes_t done = 0;
            while (done < frames) {
                snd_pcm_sframes_t n =
                    snd_pcm_writei(pcm, w->samples.data() + done * frameBytes, frames - done);
                if (n < 0) n = snd_pcm_recover(pcm, int(n), 1);
                if (n < 0) break;
                done += snd_pcm_uframes_t(n);
            }
            snd_pcm_drain(pcm);
        }
        snd_pcm_close(pcm);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool stop_ = false;
    std::map<std::string, std::optional<WaveSound>> sounds_; // the worker's alone
    std::thread worker_;
};

void playWave(const std::string& path)
{
    static WavePlayer player;
    player.play(path);
}

void showMessage(const std::string& text, const std::string& caption, int icon)
{
    // Capturing by reference works because the call waits: the arguments outlive the box.
    runOnUiThread(
        [&] {
            QMessageBox::Icon i = icon == 2   ? QMessageBox::Question
                                  : icon == 3 ? QMessageBox::Information
                                              : QMessageBox::Warning;
            QMessageBox box(i, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                            QApplication::activeWindow());
            box.exec();
        },
        true);
}

} // namespace

void installQtFeedback()
{
    setSoundPlayer(playWave);
    setMessageBoxHook(showMessage);
}
