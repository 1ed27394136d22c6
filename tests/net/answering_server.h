// A stand-in for a file server that answers every request with a body the test chooses behind
// a header that matches the request (its id, the answer's type, its context): answers that no
// honest server gives, for the client's checks on what comes back.
#pragma once

#include <norb/remotefile.h>

#include <string.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

class AnsweringServer : public IServerSocketListener {
public:
    AnsweringServer() {
        mServer.SetBindAddress("127.0.0.1");
        if (mServer.Create(0, 0, 1, this, 0, "answering")) port = mServer.GetServerPort();
    }
    ~AnsweringServer() override { mServer.Close(); }
    AnsweringServer(const AnsweringServer&) = delete;
    AnsweringServer& operator=(const AnsweringServer&) = delete;

    // The body of every answer from now on; WellFormed() goes back to plausible answers.
    void Answer(std::string body) {
        std::lock_guard<std::mutex> guard(mMutex);
        mBody = std::move(body);
    }
    void WellFormed() {
        std::lock_guard<std::mutex> guard(mMutex);
        mBody.reset();
    }

    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* pClient, const uint8_t* pData, int32_t length) override {
        tagSOCKETFILEHEADER request;
        if (length < static_cast<int32_t>(sizeof request)) return 1;
        memcpy(&request, pData, sizeof request);
        const tagSOCKETFILEHEADER header{SOCKET_FILE_VERSION, request.requestId, request.type + 1, request.context};
        std::string answer(reinterpret_cast<const char*>(&header), sizeof header);
        {
            std::lock_guard<std::mutex> guard(mMutex);
            answer += mBody ? *mBody : PlausibleBody(request.type, pData, static_cast<size_t>(length));
        }
        mServer.SendData(pClient->socket, answer.data(), static_cast<int32_t>(answer.size()));
        return 1;
    }

    uint16_t port = 0;

private:
    template <typename Value>
    static std::string Bytes(Value value) {
        return std::string(reinterpret_cast<const char*>(&value), sizeof value);
    }

    // An open file of 100 bytes of 'r' behind handle 1; every other request done.
    static std::string PlausibleBody(uint32_t type, const uint8_t* pData, size_t length) {
        switch (type) {
        case SOCKET_FILE_REQ_FOLDERPATH: return std::string(SOCKET_FILE_PATH_UNITS * 2, '\0');
        case SOCKET_FILE_REQ_OPEN: return Bytes(uint64_t{1});
        case SOCKET_FILE_REQ_GETSIZE: return Bytes(uint64_t{100});
        case SOCKET_FILE_REQ_READ: {
            tagSOCKETFILEREQREAD read{};
            if (length >= sizeof read) memcpy(&read, pData, sizeof read);
            const uint32_t n =
                read.offset >= 100 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(read.count, 100 - read.offset));
            return Bytes(n) + std::string(n, 'r');
        }
        case SOCKET_FILE_REQ_WRITE: {
            tagSOCKETFILEREQWRITE write{};
            if (length >= sizeof write) memcpy(&write, pData, sizeof write);
            return Bytes(write.count);
        }
        case SOCKET_FILE_REQ_GETMD5: return std::string(16, '\x5a');
        case SOCKET_FILE_REQ_GETFOLDERLIST: return Bytes(int32_t{0}) + Bytes(int32_t{0});
        default: return Bytes(uint32_t{1});
        }
    }

    CTCPSocketServer mServer;
    std::mutex mMutex;
    std::optional<std::string> mBody;
};
