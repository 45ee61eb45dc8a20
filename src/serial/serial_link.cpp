#include "serial/serial_link.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace vexlo::serial {

SerialLink::SerialLink(std::unique_ptr<SerialPort> port) : port_(std::move(port)) {}

SerialLink::~SerialLink() {
    try {
        close();
    } catch (const SerialError&) {
    }
    joinReader();
}

void SerialLink::setCallbacks(Callbacks callbacks) {
    callbacks_ = std::move(callbacks);
}

void SerialLink::open(const std::string& device, unsigned baud) {
    if (device.empty())
        throw SerialError("no port chosen", ENOENT, "no port chosen");
    port_->open(device, baud);
}

unsigned SerialLink::startReader() {
    joinReader();
    unsigned session = session_.fetch_add(1) + 1;
    receiveProgressStop_ = false;
    receiveProcess_ = std::thread(&SerialLink::receiveData, this, session, callbacks_);
    return session;
}

void SerialLink::close() {
    receiveProgressStop_ = true;
    std::exception_ptr failure;
    try {
        port_->close();
    } catch (const SerialError&) {
        failure = std::current_exception();
    }
    joinReader();
    if (failure)
        std::rethrow_exception(failure);
}

bool SerialLink::isOpen() const {
    return port_->isOpen();
}

void SerialLink::send(std::string_view text) {
    if (!port_->isOpen())
        return;
    std::string bytes = encodeAscii(text);
    port_->write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string SerialLink::decodeAscii(const std::uint8_t* data, std::size_t size) {
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] <= 0x7F)
            text += static_cast<char>(data[i]);
    }
    return text;
}

std::string SerialLink::encodeAscii(std::string_view text) {
    // Every byte of a non-ASCII character in UTF-8 is above 0x7F: dropping those bytes drops
    // exactly the non-ASCII characters.
    std::string ascii;
    ascii.reserve(text.size());
    for (char c : text) {
        if (static_cast<unsigned char>(c) <= 0x7F)
            ascii += c;
    }
    return ascii;
}

void SerialLink::receiveData(unsigned session, Callbacks callbacks) {
    std::vector<std::uint8_t> buffer(kMaxRead);
    try {
        while (!receiveProgressStop_) {
            std::size_t waiting = port_->bytesWaiting();
            std::size_t wanted = std::max<std::size_t>(1, std::min(kMaxRead, waiting));
            std::size_t got = port_->read(buffer.data(), wanted);
            if (receiveProgressStop_)
                break;
            std::string piece = decodeAscii(buffer.data(), got);
            if (!piece.empty() && callbacks.received)
                callbacks.received(std::move(piece));
        }
    } catch (const PortClosedError&) {
        // closed by its owner: the reader just ends
    } catch (const SerialError& error) {
        if (!receiveProgressStop_ && callbacks.readFailed)
            callbacks.readFailed(session, error);
    }
}

void SerialLink::joinReader() {
    if (receiveProcess_.joinable())
        receiveProcess_.join();
}

}  // namespace vexlo::serial
