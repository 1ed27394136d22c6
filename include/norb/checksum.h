// Checksums: incremental CRC-16 and CRC-32 engines with catalogue parameter sets, MD5.
#pragma once

#include <norb/last_error.h>
#include <norb/types.h>

// ---------------------------------------------------------------- CRC-16

// 16-bit CRC with Rocksoft-model parameters; one flag reflects input and output alike.
// Plain value type: copying copies the tables, nothing lives on the heap.
class NORB_API CCRC16 {
public:
    // CRC-16/MODBUS.
    CCRC16();
    ~CCRC16();

    // keepInit 0 stores init bit-reversed. Replaces every parameter and rebuilds the tables.
    void SetPolyParameter(uint16_t poly, uint16_t init, int32_t keepInit, int32_t reflected, uint16_t xorOut);

    // CRC-16/USB: poly 0x8005, init 0xFFFF, reflected, XOR out 0xFFFF (check 0xB4C8).
    void SetPolyParameter_USB();
    // CRC-16/MODBUS, the default: poly 0x8005, init 0xFFFF, reflected (check 0x4B37).
    void SetPolyParameter_MODBUS();
    // CRC-16/DDS-110: poly 0x8005, init 0x800D kept as it is, not reflected (check 0x9ECF).
    void SetPolyParameter_DDS110();
    // CRC-16/CCITT-FALSE: poly 0x1021, init 0xFFFF, not reflected (check 0x29B1).
    void SetPolyParameter_CCITT_FALSE();
    // CRC-16/RIELLO: poly 0x1021, init 0xB2AA stored reversed, reflected (check 0x63D0).
    void SetPolyParameter_RIELLO();
    // CRC-16/CDMA2000: poly 0xC867, init 0xFFFF, not reflected (check 0x4C06).
    void SetPolyParameter_CDMA2000();
    // CRC-16/DECT-R: poly 0x0589, init 0, not reflected, XOR out 0x0001 (check 0x007E).
    void SetPolyParameter_DECT_R();
    // CRC-16/DECT-X: poly 0x0589, init 0, not reflected (check 0x007F).
    void SetPolyParameter_DECT_X();
    // CRC-16/DNP: poly 0x3D65, init 0, reflected, XOR out 0xFFFF (check 0xEA82).
    void SetPolyParameter_DNP();
    // CRC-16/EN-13757: poly 0x3D65, init 0, not reflected, XOR out 0xFFFF (check 0xC2B7).
    void SetPolyParameter_EN_13757();
    // CRC-16/T10-DIF: poly 0x8BB7, init 0, not reflected (check 0xD0DB).
    void SetPolyParameter_T10_DIF();
    // CRC-16/TELEDISK: poly 0xA097, init 0, not reflected (check 0x0FB3).
    void SetPolyParameter_TELEDISK();
    // CRC-16/XMODEM: poly 0x1021, init 0, not reflected (check 0x31C3).
    void SetPolyParameter_XMODEM();
    // CRC-16/KERMIT: poly 0x1021, init 0, reflected (check 0x2189).
    void SetPolyParameter_KERMIT();
    // CRC-16/ARC: poly 0x8005, init 0, reflected (check 0xBB3D).
    void SetPolyParameter_ARC();

    // Folds length bytes into the register; length <= 0 changes nothing.
    void AppendData(const void* data, int32_t length);
    // Register XOR final XOR; the state stays as it is.
    uint16_t GetResult();
    // Back to the initial register, parameters kept.
    void Reset();

    // Rows of the slicing tables; row 0 is the byte table of InitCRC16Table.
    static const int kSlices = 16;

private:
    uint16_t mCurrent;
    uint16_t mInitial;
    int32_t mKeepInit;
    int32_t mReflected;
    uint16_t mXorOut;
    uint16_t mTable[kSlices][256];
};

// ---------------------------------------------------------------- CRC-32

// 32-bit CRC with the right-shift update; optional bit reversal of every input byte and of the
// result. The default (0x04C11DB7, 0xFFFFFFFF, 0, 1, 1) gives CRC-32/MPEG-2.
class NORB_API CCRC32 {
public:
    CCRC32();
    ~CCRC32();

    // init goes unchanged into both registers; the tables are rebuilt from poly and reverseInput.
    void SetPolyParameter(uint32_t poly, uint32_t init, uint32_t xorOut, int32_t reverseInput, int32_t reverseOutput);
    // The catalogue's reflected form (input and output reflected, init and result as they are),
    // which no setting of SetPolyParameter's flags gives: the register shifts right through the
    // table of reverse-32(poly) and takes the input bytes as they are. poly is given MSB-first.
    void SetReflectedPolyParameter(uint32_t poly, uint32_t init, uint32_t xorOut);
    // CRC-32/ISO-HDLC, the CRC-32 of zip, zlib, gzip and PNG (check 0xCBF43926).
    void SetPolyParameter_ISO_HDLC();
    // CRC-32/ISCSI, Castagnoli's CRC-32C (check 0xE3069283).
    void SetPolyParameter_ISCSI();

    // Folds length bytes into the register; length <= 0 or null data changes nothing.
    void AppendData(const void* data, int32_t length);
    // (reverse-32(register) if output reversal is on, else register) XOR final XOR; the state
    // stays as it is.
    uint32_t GetResult();
    // Back to the initial register, parameters (and folding keys) kept.
    void Reset();

    // Rows of the slicing tables.
    static const int kSlices = 16;

private:
    uint32_t mCurrent;
    uint32_t mInitial;
    int32_t mReverseInput;
    int32_t mReverseOutput;
    uint32_t mXorOut;
    // Carry-less folding keys of the parameters, zero until the first long input.
    uint64_t mFold[2];
    // Byte table of the working register form (see crc32.cpp) and its slicing rows.
    uint32_t mTable[kSlices][256];
};

extern "C" {
// Fills table[256] for poly, reflected (LSB-first) or normal (MSB-first).
NORB_API void InitCRC16Table(uint16_t poly, int32_t reflected, uint16_t* table);
// One-shot CRC-16 over a table from InitCRC16Table with the same reflected flag; null table: 0.
NORB_API uint16_t CalculateCRC16(const uint16_t* table, uint16_t init, int32_t keepInit, int32_t reflected,
                                 uint16_t xorOut, const void* data, uint32_t length);
}

// ---------------------------------------------------------------- MD5

// Incremental MD5 (RFC 1321). digest() may be called at any point; the message goes on.
class NORB_API MD5 {
public:
    MD5();
    // Starts the message with length bytes of input.
    MD5(const void* input, size_t length);

    // Appends length bytes to the message; may follow a digest().
    void update(const void* input, size_t length);
    // The 16 digest bytes of everything given since the last reset; valid while the object is
    // unchanged.
    const uint8_t* digest();
    // Starts a new, empty message.
    void reset();

private:
    void final();
    void transform(const uint8_t block[64]);
    void encode(const uint32_t* input, uint8_t* output, size_t length);
    void decode(const uint8_t* input, uint32_t* output, size_t length);

    uint32_t mState[4];
    uint32_t mCount[2];
    uint8_t mBuffer[64];
    uint8_t mDigest[16];
    bool mFinished;

    static const uint8_t PADDING[64];
    static const char HEX[16];
    enum { BUFFER_SIZE = 1024 };
};

extern "C" {
// MD5 of a whole file, read in 1 MiB chunks. A file that cannot be opened or is empty gives 16
// zero bytes, so the two cannot be told apart by the result (and an empty file does not get
// d41d8cd98f00b204e9800998ecf8427e, the digest of the empty message); TryGetFileMD5 can.
// Returns the status of closing the file (0 normally), not whether it was read.
NORB_API int32_t GetFileMD5(const wchar16* path, uint8_t out[16]);
// MD5 of a whole file, read to its end in 1 MiB chunks: 1 when every byte was read (an empty
// file gives d41d8cd98f00b204e9800998ecf8427e), 0 when the file cannot be opened or a read
// fails, and out is then 16 zero bytes. This is the checked form of GetFileMD5: it sets the
// last error (GetNorbLastError) when it returns 0.
NORB_API int32_t TryGetFileMD5(const wchar16* path, uint8_t out[16]);
}
