// A sound server of the test's own: a PulseAudio daemon on a socket in a scratch folder, whose
// default sink is a null sink (48 kHz stereo float, so nothing is resampled), never the user's.
// Players reach it through PULSE_SERVER (environment()). It can be stopped and started again on
// the same socket, as a restart of the user's server does.
//
//   testsupport::PrivatePulse pulse(temp / "pulse");
//   ASSERT_TRUE(pulse.start()) << pulse.log();
//   env.insert("PULSE_SERVER", pulse.server());
//   pulse.waitUntil([&] { return pulse.audible(); });
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

class PrivatePulse {
public:
    static constexpr const char* sink = "quillbox_null";

    explicit PrivatePulse(std::filesystem::path folder);
    ~PrivatePulse();
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    // Why the daemon cannot run here (pulseaudio, pactl or parec missing), or none.
    static std::optional<std::string> missingTools();

    // Starts the daemon and waits until it answers; false when it did not.
    bool start();
    // Kills it at once, as a crash does; its clients see the connection end.
    void kill();
    // Stops it (SIGSTOP) and lets it go on (SIGCONT), as a server that hangs does: its clients'
    // connections stay up and nothing they send is answered meanwhile.
    void pause();
    void resume();
    bool running() const { return daemon_.state() != QProcess::NotRunning; }

    // "unix:<socket>", for PULSE_SERVER.
    QString server() const;
    // pactl against this daemon: its trimmed output, or none when it failed.
    std::optional<std::string> pactl(const QStringList& arguments) const;
    // Playback streams of the program with this binary name.
    int streamsOf(const std::string& binary) const;
    // The name of the sink that program's first stream plays on; none without a stream.
    std::optional<std::string> sinkOf(const std::string& binary) const;
    // A sink's monitor carries sound: a short recording holds a sample above one 16-bit step.
    bool audible(const std::string& onSink = sink) const;
    // What the daemon wrote.
    std::string log();

private:
    std::filesystem::path folder_;
    QProcess daemon_;
    std::string log_;
};

} // namespace testsupport
