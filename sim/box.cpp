/*
 * Simulates the whole box as three power states (off, boot ROM and flash-loader) and routes
 * traffic between them and the transports. Serial bytes go to the BootRom until it reports the
 * loader ready; the rest of that read, and every later read, goes through the FrameAssembler into
 * incoming, which UDP datagrams also reach while the loader listens on UDP. incoming applies the
 * inbound fault fate and the XOR check before handing a frame to the FlashLoader. The loader's
 * replies come back through send, which applies the outbound fate and an optional hold before
 * transmit. The stall, read-stall and reboot faults each fire at most once per Box, since their
 * fired flags are never cleared here.
 */
#include "box.h"

#include <arpa/inet.h>

namespace sim {


Box::Box(const Options &options, Flash &flash, Ram &ram, Timers &timers, Trace &trace, SerialLine &serial,
         UdpPort &udp)
    : options_(options), flash_(flash), ram_(ram), timers_(timers), trace_(trace), serial_(serial), udp_(udp),
      faults_(options.seed, options.faultsIn, options.faultsOut)
{
    // Frames assembled from the serial line enter incoming with a default-constructed Peer, while
    // UDP frames carry their sender's address.
    assembler_.onFrame = [this](const uint8_t *f, size_t n) { incoming(Peer{}, f, n); };
    assembler_.onMalformed = [this](const std::string &what) { violation("serial: " + what); };
}

void Box::portOpened(bool open)
{
    trace_.line(open ? "port opened by the tool" : "port closed by the tool");
    // With --exit-on-close, a close only raises the exit request and leaves the box's power state
    // untouched.
    if (!open && options_.exitOnClose) {
        exitRequested_ = true;
        return;
    }
    // A real box does not notice the PC closing its port: its loader runs on,
    // attached or not, until it is switched off.
    if (options_.keepLoader && power_ == Power::Loader) {
        trace_.line("loader keeps running");
        return;
    }
    // Any other open or close first powers off and drops pending output; only an open schedules
    // the power-on, after --power-on-delay (e.g. 300 ms before the boot text).
    powerOff(true);
    if (open)
        powerOn(Ms(options_.powerOnDelayMs));
}

void Box::powerCycle()
{
    trace_.line("power cycle (signal)");
    powerOff(true);
    // With the port closed, the box stays off until portOpened(true) powers it on.
    if (serial_.portOpen())
        powerOn(Ms(options_.powerOnDelayMs));
}

// Flash keeps its contents; RAM, the loader and the lock bits start over.
void Box::powerOff(bool discardOutput)
{
    if (power_ != Power::Off)
        trace_.line("power off");
    timers_.clear();
    if (discardOutput)
        serial_.discardOutput();
    // The loader and ROM are destroyed and the assembler emptied, so bytes from before the cut
    // cannot reach the next boot.
    loader_.reset();
    rom_.reset();
    assembler_.reset();
    udpListening_ = false;
    power_ = Power::Off;
}

void Box::powerOn(Ms delay)
{
    // Flash is left as it was; RAM is wiped and every lock bit is set again unless --unlocked is
    // given, and only then does the ROM print its boot text.
    timers_.after(delay, [this] {
        trace_.line("power on");
        ram_.clear();
        flash_.setAllLocks(!options_.unlocked);
        startRom();
    });
}

void Box::startRom()
{
    loader_.reset();
    assembler_.reset();
    udpListening_ = false;
    // A --banner text replaces the model's own banner pattern.
    const std::string banner = options_.banner ? *options_.banner : std::string(options_.model->banner);
    BootRomHooks hooks;
    hooks.console = [this](const std::string &text) { serial_.write(text); };
    hooks.trace = [this](const std::string &text) { trace_.line(text); };
    hooks.violation = [this](const std::string &what) { violation("boot: " + what); };
    // Runs at the ROM's first loader byte; stallReadFired_ is never reset, so only the first
    // upload stalls. The same stall time also goes to the BootRom so its idle limit outlasts the
    // pause.
    hooks.uploadStarted = [this] {
        if (options_.stallReadMs > 0 && !stallReadFired_) {
            stallReadFired_ = true;
            trace_.line("fault: serial line not read for " + std::to_string(options_.stallReadMs) + " ms");
            serial_.pauseReading(Ms(options_.stallReadMs));
        }
    };
    // Block-boundary silences count as real only on a pseudo-terminal paced by --baud; elsewhere
    // the ROM does not judge them.
    const bool pacedLine = options_.baud > 0 && serial_.isPty();
    rom_ = std::make_unique<BootRom>(*options_.model, banner, options_.bannerOneWrite, Ms(options_.stallReadMs),
                                     pacedLine, timers_, std::move(hooks));
    power_ = Power::Rom;
    rom_->start();
}

void Box::startLoader()
{
    LoaderSettings s;
    // The loader takes the box's IPv4 address from the UDP port, and the MAC below reuses its last
    // three octets.
    std::copy(udp_.address(), udp_.address() + 4, s.boxIp);
    // 02-4B-7D followed by the low three octets of the box address: unique per simulator.
    const uint8_t mac[6] = {0x02, 0x4B, 0x7D, s.boxIp[1], s.boxIp[2], s.boxIp[3]};
    std::copy(mac, mac + 6, s.mac);
    s.progress = options_.model->progress;
    s.eraseMsPerBlock = options_.eraseMsPerBlock;
    s.copyMsPerBlock = options_.copyMsPerBlock;
    s.badCrc = options_.badCrc;
    s.failOpcodes = options_.failOpcodes;

    LoaderHooks hooks;
    hooks.send = [this](const Peer &to, const Bytes &frame) { send(to, frame); };
    hooks.trace = [this](const std::string &text) { trace_.line(text); };
    hooks.violation = [this](const std::string &what) { violation(what); };
    hooks.listenUdp = [this](bool on) {
        udpListening_ = on;
        trace_.line(on ? "loader listens on UDP too" : "loader on the serial line only");
    };
    hooks.requestServed = [this] { requestServed(); };
    loader_ = std::make_unique<FlashLoader>(std::move(s), flash_, ram_, timers_, std::move(hooks));
    power_ = Power::Loader;
    // startLoader is reached from onSerialData after feed has returned, so the ROM can be released
    // here.
    rom_.reset();
    // The console text comes out before the loader's first action, so the PC meets it even before
    // any frame.
    if (!options_.console.empty())
        serial_.write(options_.console);
    loader_->start();
    // A --stall-after of 0 makes the loader hang at once; larger values are counted in
    // requestServed.
    if (options_.stallAfter == 0 && !stallFired_) {
        stallFired_ = true;
        trace_.line("fault: loader hangs before its first request");
        loader_->stall();
    }
}

void Box::onSerialData(const uint8_t *data, size_t n)
{
    // A pending reboot is applied first, so these bytes reach the fresh ROM rather than the old
    // loader.
    rebootIfDue();
    if (power_ == Power::Rom) {
        // feed stops where the loader's check value ends. E.g. if that end falls at byte 60 of a
        // 100-byte read, used is 60 and the remaining 40 bytes go to the assembler as loader
        // traffic. When the box is off, bytes fall through both branches and are ignored.
        const size_t used = rom_->feed(data, n, serial_.gapsInLastRead());
        if (!rom_->loaderReady())
            return;
        startLoader();
        data += used;
        n -= used;
    }
    if (power_ == Power::Loader)
        assembler_.feed(data, n, Clock::now());
}

void Box::onDatagram(const sockaddr_in &from, const uint8_t *data, size_t n)
{
    rebootIfDue();
    // Datagrams count only once the loader has asked for UDP through listenUdp.
    if (power_ != Power::Loader || !udpListening_) {
        trace_.line("in udp datagram of " + std::to_string(n) + " bytes ignored: not listening on UDP");
        return;
    }
    // The length test comes first, so the two marker bytes and the frame length are read only from
    // a datagram long enough to hold them.
    if (n < kMinFrame || data[0] != 'K' || data[1] != 'X' || frameLength(data) != n) {
        violation("udp: malformed datagram of " + std::to_string(n) + " bytes");
        return;
    }
    Peer p;
    p.transport = Peer::Udp;
    p.addr = from;
    incoming(p, data, n);
}

void Box::incoming(const Peer &from, const uint8_t *data, size_t n)
{
    // The copy lets a fault flip a bit without touching the caller's buffer.
    Bytes frame(data, data + n);
    const std::string where = std::string(transportName(from)) + " ";
    if (trace_.enabled())
        trace_.line("in " + where + describeFrame(frame.data(), n));
    // Exactly one inbound fate is drawn per frame reaching here, whatever the transport, so the
    // seed alone decides each frame's fate.
    const FrameFate fate = faults_.next(Direction::In, n);
    if (fate.drop) {
        trace_.line("fault: dropped in " + where);
        return;
    }
    if (fate.corrupt) {
        // The bit index picks byte and bit: corruptBit 19 flips bit 3 of byte 2.
        frame[fate.corruptBit / 8] ^= uint8_t(1u << (fate.corruptBit % 8));
        trace_.line("fault: corrupted in " + where + "bit " + std::to_string(fate.corruptBit));
    }
    // A frame whose bytes XOR to nonzero is dropped; only a corruption injected here is excused,
    // and any other mismatch counts against the PC.
    if (xorSum(frame.data(), n) != 0) {
        if (fate.corrupt)
            trace_.line("checksum error (injected), frame dropped");
        else
            violation("checksum error in a frame from the PC, dropped");
        return;
    }
    // A duplicate is delivered twice in a row. The loop re-checks loader_ on every turn and
    // delivers nothing when no loader exists.
    for (int copies = fate.duplicate ? 2 : 1; copies > 0 && loader_; --copies) {
        if (copies == 1 && fate.duplicate)
            trace_.line("fault: duplicated in " + where);
        loader_->onFrame(from, frame.data(), n);
    }
}

void Box::send(const Peer &to, Bytes frame)
{
    // One outbound fate per frame, drawn before duplication, so a corrupted frame goes out
    // corrupted in both copies and only the first is labelled.
    const FrameFate fate = faults_.next(Direction::Out, frame.size());
    const char *note = "";
    if (fate.drop) {
        trace_.line("fault: dropped out " + std::string(transportName(to)) + " " +
                    describeFrame(frame.data(), frame.size()));
        return;
    }
    if (fate.corrupt) {
        frame[fate.corruptBit / 8] ^= uint8_t(1u << (fate.corruptBit % 8));
        note = " (fault: corrupted)";
    }
    const int copies = fate.duplicate ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
        const char *n = i ? " (fault: duplicate)" : note;
        if (options_.delayMs > 0) {
            if (!delayTraced_)
                trace_.line("fault: frames out held " + std::to_string(options_.delayMs) + " ms");
            delayTraced_ = true;
            // Each copy gets its own timer holding copies of the peer and frame; the note points
            // at a string literal and outlives the wait.
            timers_.after(Ms(options_.delayMs), [this, to, frame, n] { transmit(to, frame, n); });
        } else {
            transmit(to, frame, n);
        }
    }
}

void Box::transmit(const Peer &to, const Bytes &frame, const char *note)
{
    if (trace_.enabled())
        trace_.line("out " + std::string(transportName(to)) + " " + describeFrame(frame.data(), frame.size()) + note);
    if (to.transport == Peer::Serial) {
        serial_.write(frame.data(), frame.size());
        // Console text between frames, as a chatty loader prints it; the PC must skip it.
        if (!options_.console.empty() && frame.size() > 4 && frame[4] == OpAck)
            serial_.write(options_.console);
        return;
    }
    std::string error;
    // A failed UDP send is only traced; the loader is not told.
    if (!udp_.sendTo(to.addr, frame.data(), frame.size(), &error))
        trace_.line("udp send to " + std::string(inet_ntoa(to.addr.sin_addr)) + " failed: " + error);
}

void Box::violation(const std::string &what)
{
    ++violations_;
    trace_.line("violation: " + what);
}

void Box::requestServed()
{
    ++requestsServed_;
    // Counts requests the loader reports as served; the hang fires once, at the first count
    // reaching --stall-after.
    if (options_.stallAfter > 0 && requestsServed_ >= options_.stallAfter && !stallFired_) {
        stallFired_ = true;
        trace_.line("fault: loader hangs after " + std::to_string(requestsServed_) + " requests");
        loader_->stall();
    }
    // Only a non-negative rebootAfter arms the reboot, and it fires once.
    if (options_.rebootAfter >= 0 && requestsServed_ >= options_.rebootAfter && !rebootFired_) {
        rebootFired_ = true;
        trace_.line("fault: reboot after " + std::to_string(requestsServed_) + " requests");
        // Not from inside the loader's own call; but before it reads anything
        // more: the next loop turn, or the next bytes in, whichever comes first.
        rebootDue_ = true;
        // The zero-delay timer and the calls at the top of onSerialData and onDatagram all go
        // through rebootIfDue, and clearing rebootDue_ there makes only the first of them reboot.
        timers_.after(Ms(0), [this] { rebootIfDue(); });
    }
}

void Box::rebootIfDue()
{
    if (!rebootDue_)
        return;
    rebootDue_ = false;
    powerOff(false);   // the last answer is already on its way to the PC
    trace_.line("reboot");
    // The same reset as a power-on, but without the power-on delay.
    ram_.clear();
    flash_.setAllLocks(!options_.unlocked);
    startRom();
}

} // namespace sim
