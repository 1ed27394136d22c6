// Core data types: pointer containers, byte buffers, strings, C-string helpers,
// ring buffers and the release of arrays the library hands to its callers.
// None of these classes locks; their owners guard them.
#pragma once

#include <norb/types.h>

// ---------------------------------------------------------------- array release

extern "C" {
// Release an array that a norb function allocated for the caller (received data,
// formatted text, split results). All four are the same operation; null is accepted.
NORB_API void Internal_DelArrayA(void* pArray);
// Internal_DelArrayA under the name that goes with UTF-16 results.
NORB_API void Internal_DelArrayW(void* pArray);
// Internal_DelArrayA under the name that goes with formatted narrow text.
NORB_API void FreeFormatStringA(void* pArray);
// Internal_DelArrayA under the name that goes with formatted UTF-16 text.
NORB_API void FreeFormatStringW(void* pArray);
}

// ---------------------------------------------------------------- pointer containers

// Matches a stored value against a key: non-zero for a match. A null function
// means plain equality of the two pointer values.
typedef int32_t (*PtrCtrlCompareFunc)(const void* pStored, const void* pKey);
// Element equality for CPtrCtrl::Compare: (value of this, value of the other).
typedef bool (*PtrCtrlEqualFunc)(const void* pThis, const void* pOther);
// Strict ordering for QuickSort: non-zero when the first value must come first.
typedef int32_t (*PtrCtrlOrderFunc)(const void* const& pFirst, const void* const& pSecond);

// A container of pointer-sized values with 0-based 32-bit indices. It never owns
// what the values point to.
class NORB_API CPtrCtrl {
public:
    virtual ~CPtrCtrl() {}
    // Replaces the value at index: index, or -1 when it is not in 0 to GetCount() - 1.
    virtual int32_t Set(int32_t index, const void* pData) = 0;
    // Inserts pData at pos (below 0 or past the end: appends): the index it now has.
    virtual int32_t AddData(const void* pData, int32_t pos = -1) = 0;
    // Inserts the values of pSource at pos (below 0 or past the end: appends), in
    // their order; pSource may be this container. The result depends on the class.
    virtual int32_t AddPtrCtrl(CPtrCtrl* pSource, int32_t pos = -1) = 0;
    // Replaces the content with the values of pSource: the new count. A null source
    // returns 0 and changes nothing; the container itself as source stays as it is.
    virtual int32_t CopyPtrCtrl(CPtrCtrl* pSource) = 0;
    // true when index is in 0 to GetCount() - 1.
    virtual bool IsDataAvailable(int32_t index) = 0;
    // The value at index, null outside 0 to GetCount() - 1.
    virtual const void* GetAt(int32_t index) = 0;
    // The first value, null when empty.
    virtual const void* GetHead() = 0;
    // The last value, null when empty.
    virtual const void* GetTail() = 0;
    // Index of the match nearest the search start (the list's cursor, or 0 when it has
    // none; 0 for the array), counting around the ends, on a tie the one after the
    // start; -1 when there is none. Starts the search that FindNext continues.
    virtual int32_t FindFirst(const void* pKey, PtrCtrlCompareFunc pCompare = nullptr) = 0;
    // Index of the next match of the search FindFirst started, in order of distance
    // from its start; -1 when none is left. Changing the container in between leaves
    // the result undefined.
    virtual int32_t FindNext(const void* pKey, PtrCtrlCompareFunc pCompare = nullptr) = 0;
    // Removes count values from index (cut at the end): the first value removed, null
    // for an index outside 0 to GetCount() - 1. A count of 0 or less removes nothing
    // and returns null (list) or the value at index (array).
    virtual const void* DeleteAt(int32_t index, int32_t count = 1) = 0;
    // Removes the first value and returns it; null when empty.
    virtual const void* DeleteHead() = 0;
    // Removes the last value and returns it; null when empty.
    virtual const void* DeleteTail() = 0;
    // Removes every value and releases the storage.
    virtual void DeleteAll() = 0;
    // Moves the count values at from (both cut to what exists) so that the block starts
    // at to, or ends the container when there is no room for it after to. to is cut to
    // the last index; a negative to means the end for the list, the front for the
    // array. true once moved; false, with nothing moved, for fewer than 2 values,
    // count <= 0, from < 0 or from equal to to.
    virtual bool MoveData(int32_t from, int32_t count, int32_t to) = 0;
    // true when pOther holds as many values and each matches the one at the same
    // index, by pEqual or, when it is null, by equal pointer values; false for null.
    virtual bool Compare(CPtrCtrl* pOther, PtrCtrlEqualFunc pEqual = nullptr) = 0;
    // Sorts the values from index min(first, last) to last (a negative last: the last
    // index) by pOrder; not stable. Nothing happens for fewer than 2 values or a null
    // pOrder. QuickSort(0, -1, pOrder) sorts everything.
    virtual void QuickSort(int32_t first, int32_t last, PtrCtrlOrderFunc pOrder) = 0;
    // The number of values.
    virtual int32_t GetCount() const = 0;
    // true when there are no values.
    virtual bool IsEmpty() const = 0;
    // The kind of container, a constant text: "ListCtrl" or "ArrayCtrl".
    virtual const char* GetPtrCtrlName() const = 0;
    // Logs at level 2 a "Dump, Asce" (or "Dump, Desc") line, then each value as an
    // unsigned decimal number, first to last (or last to first).
    virtual void Dump(bool bAscending = true) = 0;
};

// Doubly linked list with a cursor: positional access walks from the nearest of
// head, tail and the node reached last, so walking by index costs one step each.
class NORB_API CPtrListCtrl : public CPtrCtrl {
public:
    // One node of the list.
    struct tagDATALIST {
        const void* pData;   // the stored value
        tagDATALIST* pNext;  // the next node, null after the last
        tagDATALIST* pPrev;  // the previous node; the list's head record before the first
    };

    CPtrListCtrl();
    // A list of the values of pSource in their order (empty for null).
    explicit CPtrListCtrl(CPtrCtrl* pSource);
    ~CPtrListCtrl() override;
    CPtrListCtrl(const CPtrListCtrl&) = delete;
    CPtrListCtrl& operator=(const CPtrListCtrl&) = delete;

    int32_t Set(int32_t index, const void* pData) override;
    int32_t AddData(const void* pData, int32_t pos = -1) override;
    // Inserts the values of pSource at pos (below 0 or past the end: appends), in their
    // order: the number inserted, 0 for a null source.
    int32_t AddPtrCtrl(CPtrCtrl* pSource, int32_t pos = -1) override;
    int32_t CopyPtrCtrl(CPtrCtrl* pSource) override;
    bool IsDataAvailable(int32_t index) override;
    const void* GetAt(int32_t index) override;
    const void* GetHead() override;
    const void* GetTail() override;
    int32_t FindFirst(const void* pKey, PtrCtrlCompareFunc pCompare = nullptr) override;
    int32_t FindNext(const void* pKey, PtrCtrlCompareFunc pCompare = nullptr) override;
    const void* DeleteAt(int32_t index, int32_t count = 1) override;
    const void* DeleteHead() override;
    const void* DeleteTail() override;
    void DeleteAll() override;
    bool MoveData(int32_t from, int32_t count, int32_t to) override;
    bool Compare(CPtrCtrl* pOther, PtrCtrlEqualFunc pEqual = nullptr) override;
    void QuickSort(int32_t first, int32_t last, PtrCtrlOrderFunc pOrder) override;
    int32_t GetCount() const override;
    bool IsEmpty() const override;
    const char* GetPtrCtrlName() const override;
    void Dump(bool bAscending = true) override;
    // Fills pOutput with the indices (as pointer-sized integers) of every match, ascending.
    virtual void FindAll(CPtrCtrl* pOutput, const void* pKey, PtrCtrlCompareFunc pCompare = nullptr);

private:
    tagDATALIST* SearchToPos(int32_t index);
    void SetCurPos(int32_t index, tagDATALIST* pNode);
    const void* DeleteOne(int32_t index);
    void SetFindData(int32_t start, int32_t backward, int32_t forward);
    int32_t FindOutward(bool bFirst, const void* pKey, PtrCtrlCompareFunc pCompare);
    tagDATALIST* NewNode(const void* pData, tagDATALIST* pNext, tagDATALIST* pPrev);
    void FreeNode(tagDATALIST* pNode);
    void ReleaseNodeBlocks();

    tagDATALIST mHead;
    tagDATALIST* mpTail;
    tagDATALIST* mpCurNode;
    int32_t mCount;
    int32_t mCurIndex;
    int32_t mFindStart;
    int32_t mFindBackward;
    int32_t mFindForward;
    int32_t mCurPosLock;
    // Nodes come from blocks owned by the list; freed nodes wait in a free chain, and
    // the blocks go back to the allocator whenever the list becomes empty.
    tagDATALIST* mpFreeNodes;
    void* mpNodeBlocks;
    tagDATALIST* mpBlockNext;
    tagDATALIST* mpBlockEnd;
    int32_t mNextBlockNodes;
};

class CHashTable;
class CCRCHashTable;

// Growable array of pointer-sized slots: at least 32 slots, doubling as it grows.
class NORB_API CPtrArrayCtrl : public CPtrCtrl {
public:
    CPtrArrayCtrl();
    // An array of the values of pSource in their order (empty for null).
    explicit CPtrArrayCtrl(CPtrCtrl* pSource);
    ~CPtrArrayCtrl() override;
    CPtrArrayCtrl(const CPtrArrayCtrl&) = delete;
    CPtrArrayCtrl& operator=(const CPtrArrayCtrl&) = delete;

    int32_t Set(int32_t index, const void* pData) override;
    int32_t AddData(const void* pData, int32_t pos = -1) override;
    // Inserts the values of pSource at pos (below 0 or past the end: appends), in their
    // order: the index where they start when pSource is an array, otherwise pos plus
    // their number (-1 for a negative pos); -1 and nothing added for a null or empty
    // source.
    int32_t AddPtrCtrl(CPtrCtrl* pSource, int32_t pos = -1) override;
    int32_t CopyPtrCtrl(CPtrCtrl* pSource) override;
    bool IsDataAvailable(int32_t index) override;
    const void* GetAt(int32_t index) override;
    const void* GetHead() override;
    const void* GetTail() override;
    int32_t FindFirst(const void* pKey, PtrCtrlCompareFunc pCompare = nullptr) override;
    int32_t FindNext(const void* pKey, PtrCtrlCompareFunc pCompare = nullptr) override;
    const void* DeleteAt(int32_t index, int32_t count = 1) override;
    const void* DeleteHead() override;
    const void* DeleteTail() override;
    void DeleteAll() override;
    bool MoveData(int32_t from, int32_t count, int32_t to) override;
    bool Compare(CPtrCtrl* pOther, PtrCtrlEqualFunc pEqual = nullptr) override;
    void QuickSort(int32_t first, int32_t last, PtrCtrlOrderFunc pOrder) override;
    int32_t GetCount() const override;
    bool IsEmpty() const override;
    const char* GetPtrCtrlName() const override;
    void Dump(bool bAscending = true) override;
    // Fills pOutput with the indices (as pointer-sized integers) of every match, ascending.
    // A null compare function does nothing here.
    virtual void FindAll(CPtrCtrl* pOutput, const void* pKey, PtrCtrlCompareFunc pCompare);

    // The slots in index order (GetCount() of them valid), null when there are none.
    const void** GetDataPtr();
    // The number of slots allocated: 0, or 32 times a power of two. It shrinks only
    // while more than 32 values remain, and DeleteAll frees it.
    int32_t GetCapability();

private:
    friend class CHashTable;
    friend class CCRCHashTable;

    bool OnSizeChange(int32_t needed);
    void SetFindData(int32_t start, int32_t backward, int32_t forward);
    bool FindDataAtPos(int32_t index, const void* pKey, PtrCtrlCompareFunc pCompare);
    // The outward searches with any match predicate; the hash tables use them directly.
    template <class Match>
    int32_t FindFirstWith(Match match);
    template <class Match>
    int32_t FindNextWith(Match match);
    // Removes every value the predicate accepts, keeping the order; returns how many.
    template <class Pred>
    int32_t RemoveWhere(Pred pred);

    const void** mppData;
    int32_t mCount;
    int32_t mCapability;
    int32_t mFindStart;
    int32_t mFindBackward;
    int32_t mFindForward;
};

extern "C" {
// Sum of the avail sizes of the CBaseBuffer objects held in pList (null elements count 0).
NORB_API uint64_t GetBufferListLength(CPtrCtrl* pList);
}

// ---------------------------------------------------------------- byte buffer

// Bytes in owned, exactly-sized storage, or bound to memory of someone else.
// Copying the object is not allowed (it would free owned storage twice); use
// SetBuffer or the CBaseBuffer(CBaseBuffer*, bind) constructor.
class NORB_API CBaseBuffer {
public:
    CBaseBuffer();
    // bBind non-zero: bind to pOther's storage (its avail size); 0: copy its valid bytes.
    CBaseBuffer(CBaseBuffer* pOther, int32_t bBind);
    virtual ~CBaseBuffer();
    CBaseBuffer(const CBaseBuffer&) = delete;
    CBaseBuffer& operator=(const CBaseBuffer&) = delete;

    // Reserves room: storage smaller than size bytes is replaced by owned storage of
    // exactly size bytes that keeps the valid bytes. Appends grow the storage only to
    // the exact total, so reserve before many of them.
    void SetBufferSize(uint32_t size);
    // Frees owned storage and works in place on the size bytes at pData, all of them
    // valid; the buffer writes into that memory but never frees it.
    void BindBuffer(const void* pData, uint32_t size);
    // Binds to the valid bytes of pOther; null or this buffer itself does nothing.
    void BindBuffer(CBaseBuffer* pOther);
    // Frees owned storage (bound memory is only forgotten); both sizes become 0.
    void Delete();

    // Replaces the content with size bytes from pData (null does nothing): in place
    // when they fit, bound memory included, else in new owned storage of exactly size.
    void SetBuffer(const void* pData, uint32_t size);
    // SetBuffer with the valid bytes of pOther; null does nothing.
    void SetBuffer(CBaseBuffer* pOther);
    // Adds size bytes after the valid ones (null or 0 does nothing): in place when they
    // fit, bound memory included, else in new owned storage of exactly the new total.
    // Throws std::bad_alloc when the total would not fit in 32 bits.
    void AppendBuffer(const void* pData, uint32_t size);
    // AppendBuffer with the valid bytes of pOther; null does nothing.
    void AppendBuffer(CBaseBuffer* pOther);
    // Appends one byte.
    void AppendByte(uint8_t value);
    // Appends the value in 2 bytes, least significant first.
    void AppendUint16(uint16_t value);
    // Appends the value in 4 bytes, least significant first.
    void AppendUint32(uint32_t value);
    // Fills the whole storage (GetBufSize() bytes, not only the valid ones) with value.
    void MemSetBuffer(uint8_t value);
    // Fills count bytes from offset, cut at the end of the storage; an offset past it
    // fills nothing. The valid size does not change.
    void MemSetBuffer(uint8_t value, uint32_t offset, uint32_t count);

    // The storage (GetAvailSize() bytes of it valid), null when there is none. It
    // stays the buffer's, or the bound memory's owner's, and moves when the buffer grows.
    const uint8_t* GetBuffer() const;
    // The number of valid bytes.
    uint32_t GetAvailSize() const;
    // Sets the number of valid bytes, at most GetBufSize(), after writing into the
    // storage directly (a receive into reserved room); returns the number set.
    uint32_t SetAvailSize(uint32_t size);
    // Room after the valid bytes: GetBufSize() - GetAvailSize().
    uint32_t GetLeftSize() const;
    // The size of the storage in bytes.
    uint32_t GetBufSize() const;
    // 1 when the storage is bound memory, 0 when it is owned or absent.
    int32_t IsBindBuffer() const;

private:
    void ReplaceStorage(uint32_t size, uint32_t keep, const void* pTail, uint32_t tailSize);

    uint8_t* mpData;
    uint32_t mBufferSize;
    uint32_t mAvailSize;
    int32_t mBind;
};

// ---------------------------------------------------------------- strings

class CBaseStringW;

// Narrow text (UTF-8 on POSIX, the ANSI code page on Windows), always terminated,
// power-of-two capacities. Lengths below 0 mean "up to the terminator".
class NORB_API CBaseStringA {
public:
    CBaseStringA();
    // Holds the first length bytes of pText (null: empty).
    CBaseStringA(const char* pText, int32_t length = -1);
    // Holds the first length units of pText, converted from UTF-16 (null: empty).
    CBaseStringA(const wchar16* pText, int32_t length = -1);
    // A copy of the text of pOther (null: empty).
    CBaseStringA(const CBaseStringA* pOther);
    // The text of pOther, converted from UTF-16 (null: empty).
    CBaseStringA(const CBaseStringW* pOther);
    // A copy of the text of other.
    CBaseStringA(const CBaseStringA& other);
    // The text of other, converted from UTF-16.
    CBaseStringA(const CBaseStringW& other);
    virtual ~CBaseStringA();
    // Replaces the text with a copy of the text of other.
    CBaseStringA& operator=(const CBaseStringA& other);
    // Frees the storage; the string is empty and has no storage.
    void Free();

    // The terminated text, an empty text (never null) when there is no storage; valid
    // until the string changes.
    const char* GetString() const;
    // The length in bytes, terminator not counted.
    int32_t GetLength() const;

    // Replaces the text with the first length bytes of pText (null: empty).
    void Set(const char* pText, int32_t length = -1);
    // Replaces the text with the first length units of pText, converted from UTF-16
    // (null: empty).
    void Set(const wchar16* pText, int32_t length = -1);
    // Replaces the text with the one byte ch.
    void Set(char ch);
    // Replaces the text with the unit ch converted to narrow text.
    void Set(wchar16 ch);
    // Replaces the text with a copy of the text of pOther (null: empty).
    void Set(const CBaseStringA* pOther);
    // Replaces the text with the text of pOther, converted from UTF-16 (null: empty).
    void Set(const CBaseStringW* pOther);

    // Appends the first length bytes of pText; null or empty appends nothing.
    void Append(const char* pText, int32_t length = -1);
    // Appends the first length units of pText, converted from UTF-16; null or empty
    // appends nothing.
    void Append(const wchar16* pText, int32_t length = -1);
    // Appends the one byte ch.
    void Append(char ch);
    // Appends the unit ch converted to narrow text.
    void Append(wchar16 ch);

    // Replaces the text with the printf-style result, of any length, by norb's rules
    // for narrow formats: \%s narrow text, \%S and \%ls UTF-16 text, \%I64d accepted.
    void Format(const char* pFormat, ...);
    // Replaces the text with the printf-style result, of any length, by norb's rules
    // for UTF-16 formats: \%s UTF-16 text, \%S narrow text, \%I64d accepted. The result is
    // converted to narrow text.
    void Format(const wchar16* pFormat, ...);
    // Appends what Format with the same narrow format would hold.
    void AppendFormat(const char* pFormat, ...);
    // Appends what Format with the same UTF-16 format would hold.
    void AppendFormat(const wchar16* pFormat, ...);

    // 1 when the text is exactly the first length bytes of pText (null: empty),
    // ignoring the case of A-Z when bIgnoreCase is non-zero; else 0.
    int32_t Equal(const char* pText, int32_t length = -1, int32_t bIgnoreCase = 0) const;
    // As the Equal above, on the first length units of pText converted from UTF-16.
    int32_t Equal(const wchar16* pText, int32_t length = -1, int32_t bIgnoreCase = 0) const;
    // 1 when the text is the one byte ch (case of A-Z ignored on request); else 0.
    int32_t Equal(char ch, int32_t bIgnoreCase = 0) const;
    // 1 when the text is the unit ch converted to narrow text (case of A-Z ignored on
    // request); else 0.
    int32_t Equal(wchar16 ch, int32_t bIgnoreCase = 0) const;
    // 1 when pOther holds the same text (always for this string itself); 0 for null.
    int32_t Equal(const CBaseStringA* pOther, int32_t bIgnoreCase = 0) const;
    // 1 when the text equals that of pOther, converted from UTF-16; 0 for null.
    int32_t Equal(const CBaseStringW* pOther, int32_t bIgnoreCase = 0) const;
    // 1 when the text begins with the first length bytes of pText, ignoring the case of
    // A-Z when bIgnoreCase is non-zero; a null or empty pText gives 1 only for an empty
    // string.
    int32_t StartWith(const char* pText, int32_t length = -1, int32_t bIgnoreCase = 0) const;
    // As the StartWith above, on the first length units of pText converted from UTF-16.
    int32_t StartWith(const wchar16* pText, int32_t length = -1, int32_t bIgnoreCase = 0) const;
    // 1 when the first byte is ch (case of A-Z ignored on request); 0 for an empty
    // string.
    int32_t StartWith(char ch, int32_t bIgnoreCase = 0) const;
    // 1 when the text begins with the unit ch converted to narrow text (case of A-Z
    // ignored on request); 0 for an empty string.
    int32_t StartWith(wchar16 ch, int32_t bIgnoreCase = 0) const;
    // 1 when the text begins with that of pOther (always for this string itself); 0 for
    // null.
    int32_t StartWith(const CBaseStringA* pOther, int32_t bIgnoreCase = 0) const;
    // 1 when the text begins with that of pOther, converted from UTF-16; 0 for null.
    int32_t StartWith(const CBaseStringW* pOther, int32_t bIgnoreCase = 0) const;

    // Replaces every match of the whole terminated pFind, left to right without
    // overlaps and never inside a replacement, by the first replaceLength bytes of
    // pReplace; each match spans findLength bytes (pass pFind's length or -1). A null
    // or empty pFind or a null pReplace does nothing.
    void Replace(const char* pFind, int32_t findLength, const char* pReplace, int32_t replaceLength,
                 int32_t bIgnoreCase = 0);
    // As the Replace above, with UTF-16 find and replacement texts converted first.
    void Replace(const wchar16* pFind, int32_t findLength, const wchar16* pReplace, int32_t replaceLength,
                 int32_t bIgnoreCase = 0);
    // Removes every byte equal to one of the first length bytes of pList, ignoring the
    // case of A-Z when bIgnoreCase is non-zero.
    void RemoveCharList(const char* pList, int32_t length = -1, int32_t bIgnoreCase = 0);
    // As the RemoveCharList above, with the first length units of pList converted to
    // narrow text first; each of its bytes counts on its own.
    void RemoveCharList(const wchar16* pList, int32_t length = -1, int32_t bIgnoreCase = 0);
    // Cuts the text to length bytes (below 0: 0); the storage shrinks with it. A length
    // not below the present one changes nothing.
    void Trunk(int32_t length);
    // Reverses the order of the bytes.
    void Revert();
    // Changes A-Z to a-z in place; nothing else changes.
    void ToLower();
    // Changes a-z to A-Z in place; nothing else changes.
    void ToUpper();
    // 1 when every byte is 0-9 (also for an empty text with storage); 0 otherwise and
    // for a string without storage.
    int32_t IsDigit() const;
    // 1 when every byte is A-Z or a-z (also for an empty text with storage); 0
    // otherwise and for a string without storage.
    int32_t IsAlpha() const;

private:
    // The capacity policy and the editing steps are shared with the other width, inside the library.

    char* mpData;
    int32_t mLength;
    int32_t mCapability;
};

// UTF-16 text with the same operations as CBaseStringA.
class NORB_API CBaseStringW {
public:
    CBaseStringW();
    // Holds the first length bytes of pText, converted from narrow text (null: empty).
    CBaseStringW(const char* pText, int32_t length = -1);
    // Holds the first length UTF-16 units of pText (null: empty).
    CBaseStringW(const wchar16* pText, int32_t length = -1);
    // The text of pOther, converted from narrow text (null: empty).
    CBaseStringW(const CBaseStringA* pOther);
    // A copy of the text of pOther (null: empty).
    CBaseStringW(const CBaseStringW* pOther);
    // The text of other, converted from narrow text.
    CBaseStringW(const CBaseStringA& other);
    // A copy of the text of other.
    CBaseStringW(const CBaseStringW& other);
    virtual ~CBaseStringW();
    // Replaces the text with a copy of the text of other.
    CBaseStringW& operator=(const CBaseStringW& other);
    // Frees the storage; the string is empty and has no storage.
    void Free();

    // The terminated text, an empty text (never null) when there is no storage; valid
    // until the string changes.
    const wchar16* GetString() const;
    // The length in UTF-16 units, terminator not counted.
    int32_t GetLength() const;

    // Replaces the text with the first length bytes of pText, converted from narrow
    // text (null: empty).
    void Set(const char* pText, int32_t length = -1);
    // Replaces the text with the first length UTF-16 units of pText (null: empty).
    void Set(const wchar16* pText, int32_t length = -1);
    // Replaces the text with the byte ch converted to one UTF-16 unit.
    void Set(char ch);
    // Replaces the text with the one unit ch.
    void Set(wchar16 ch);
    // Replaces the text with the text of pOther, converted from narrow text (null:
    // empty).
    void Set(const CBaseStringA* pOther);
    // Replaces the text with a copy of the text of pOther (null: empty).
    void Set(const CBaseStringW* pOther);

    // Appends the first length bytes of pText, converted from narrow text; null or
    // empty appends nothing.
    void Append(const char* pText, int32_t length = -1);
    // Appends the first length UTF-16 units of pText; null or empty appends nothing.
    void Append(const wchar16* pText, int32_t length = -1);
    // Appends the byte ch converted to one UTF-16 unit.
    void Append(char ch);
    // Appends the one unit ch.
    void Append(wchar16 ch);

    // Replaces the text with the printf-style result, of any length, by norb's rules
    // for narrow formats: \%s narrow text, \%S and \%ls UTF-16 text, \%I64d accepted. The
    // result is converted to UTF-16.
    void Format(const char* pFormat, ...);
    // Replaces the text with the printf-style result, of any length, by norb's rules
    // for UTF-16 formats: \%s UTF-16 text, \%S narrow text, \%I64d accepted.
    void Format(const wchar16* pFormat, ...);
    // Appends what Format with the same narrow format would hold.
    void AppendFormat(const char* pFormat, ...);
    // Appends what Format with the same UTF-16 format would hold.
    void AppendFormat(const wchar16* pFormat, ...);

    // As the Equal below, on the first length bytes of pText converted from narrow
    // text.
    int32_t Equal(const char* pText, int32_t length = -1, int32_t bIgnoreCase = 0) const;
    // 1 when the text is exactly the first length UTF-16 units of pText (null: empty),
    // ignoring the case of A-Z when bIgnoreCase is non-zero; else 0.
    int32_t Equal(const wchar16* pText, int32_t length = -1, int32_t bIgnoreCase = 0) const;
    // 1 when the text is the byte ch converted to one UTF-16 unit (case of A-Z ignored
    // on request); else 0.
    int32_t Equal(char ch, int32_t bIgnoreCase = 0) const;
    // 1 when the text is the one unit ch (case of A-Z ignored on request); else 0.
    int32_t Equal(wchar16 ch, int32_t bIgnoreCase = 0) const;
    // 1 when the text equals that of pOther, converted from narrow text; 0 for null.
    int32_t Equal(const CBaseStringA* pOther, int32_t bIgnoreCase = 0) const;
    // 1 when pOther holds the same text (always for this string itself); 0 for null.
    int32_t Equal(const CBaseStringW* pOther, int32_t bIgnoreCase = 0) const;
    // As the StartWith below, on the first length bytes of pText converted from narrow
    // text.
    int32_t StartWith(const char* pText, int32_t length = -1, int32_t bIgnoreCase = 0) const;
    // 1 when the text begins with the first length UTF-16 units of pText, ignoring the
    // case of A-Z when bIgnoreCase is non-zero; a null or empty pText gives 1 only for
    // an empty string.
    int32_t StartWith(const wchar16* pText, int32_t length = -1, int32_t bIgnoreCase = 0) const;
    // 1 when the first unit is the byte ch converted (case of A-Z ignored on request);
    // 0 for an empty string.
    int32_t StartWith(char ch, int32_t bIgnoreCase = 0) const;
    // 1 when the first unit is ch (case of A-Z ignored on request); 0 for an empty
    // string.
    int32_t StartWith(wchar16 ch, int32_t bIgnoreCase = 0) const;
    // 1 when the text begins with that of pOther, converted from narrow text; 0 for
    // null.
    int32_t StartWith(const CBaseStringA* pOther, int32_t bIgnoreCase = 0) const;
    // 1 when the text begins with that of pOther (always for this string itself); 0 for
    // null.
    int32_t StartWith(const CBaseStringW* pOther, int32_t bIgnoreCase = 0) const;

    // As the Replace below, with narrow find and replacement texts converted first.
    void Replace(const char* pFind, int32_t findLength, const char* pReplace, int32_t replaceLength,
                 int32_t bIgnoreCase = 0);
    // Replaces every match of the whole terminated pFind, left to right without
    // overlaps and never inside a replacement, by the first replaceLength units of
    // pReplace; each match spans findLength units (pass pFind's length or -1). A null
    // or empty pFind or a null pReplace does nothing.
    void Replace(const wchar16* pFind, int32_t findLength, const wchar16* pReplace, int32_t replaceLength,
                 int32_t bIgnoreCase = 0);
    // As the RemoveCharList below, with the first length bytes of pList converted to
    // UTF-16 first.
    void RemoveCharList(const char* pList, int32_t length = -1, int32_t bIgnoreCase = 0);
    // Removes every unit equal to one of the first length units of pList, ignoring the
    // case of A-Z when bIgnoreCase is non-zero.
    void RemoveCharList(const wchar16* pList, int32_t length = -1, int32_t bIgnoreCase = 0);
    // Cuts the text to length UTF-16 units (below 0: 0); the storage shrinks with it. A
    // length not below the present one changes nothing.
    void Trunk(int32_t length);
    // Reverses the order of the UTF-16 units.
    void Revert();
    // Changes A-Z to a-z in place; nothing else changes.
    void ToLower();
    // Changes a-z to A-Z in place; nothing else changes.
    void ToUpper();
    // 1 when every unit is 0-9 (also for an empty text with storage); 0 otherwise and
    // for a string without storage.
    int32_t IsDigit() const;
    // 1 when every unit is A-Z or a-z (also for an empty text with storage); 0
    // otherwise and for a string without storage.
    int32_t IsAlpha() const;

private:
    // The capacity policy and the editing steps are shared with the other width, inside the library.

    wchar16* mpData;
    int32_t mLength;
    int32_t mCapability;
};

// ---------------------------------------------------------------- C-string helpers

extern "C" {
// First of the first n characters equal to ch (zero characters do not stop the search),
// null when none or for a null text. Bytes compare as signed values: 0xE9 matches -23.
NORB_API const char* strnchr(const char* pText, uint64_t n, int32_t ch);
// As strnchr for UTF-16 units, which compare as unsigned 16-bit values.
NORB_API const wchar16* wcsnchr(const wchar16* pText, uint64_t n, int32_t ch);
// First occurrence of pFind in pText, ignoring the case of A-Z; null when none, for a
// null pointer or for an empty pText. An empty pFind matches at the start.
NORB_API const char* stristr(const char* pText, const char* pFind);
// As stristr for UTF-16 text.
NORB_API const wchar16* wcsistr(const wchar16* pText, const wchar16* pFind);
// Counted form of stristr: the first findLength characters of pFind within the first
// textLength of pText, zero characters compared like any other; lengths below 0 mean
// "up to the terminator". Null when none, for a null pointer or an empty text.
NORB_API const char* strnistr(const char* pText, int32_t textLength, const char* pFind, int32_t findLength);
// As strnistr for UTF-16 text.
NORB_API const wchar16* wcsnistr(const wchar16* pText, int32_t textLength, const wchar16* pFind, int32_t findLength);
// 1 when every character up to the terminator is 0-9 (also for an empty text), 0
// otherwise or for null.
NORB_API int32_t IsDigitStringA(const char* pText);
// As IsDigitStringA for UTF-16 text.
NORB_API int32_t IsDigitStringW(const wchar16* pText);
// 1 when every character up to the terminator is A-Z or a-z (also for an empty text),
// 0 otherwise or for null.
NORB_API int32_t IsAlphaStringA(const char* pText);
// As IsAlphaStringA for UTF-16 text.
NORB_API int32_t IsAlphaStringW(const wchar16* pText);
// Changes A-Z to a-z in place, up to the terminator; null does nothing.
NORB_API void ToLowerStringA(char* pText);
// As ToLowerStringA for UTF-16 text.
NORB_API void ToLowerStringW(wchar16* pText);
// Changes a-z to A-Z in place, up to the terminator; null does nothing.
NORB_API void ToUpperStringA(char* pText);
// As ToUpperStringA for UTF-16 text.
NORB_API void ToUpperStringW(wchar16* pText);
}

// ---------------------------------------------------------------- ring buffers

// Fixed-capacity byte FIFO that refuses what does not fit.
class NORB_API CRingBuffer {
public:
    CRingBuffer();
    virtual ~CRingBuffer();
    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    // Frees any previous storage, allocates size bytes and empties the ring; a size of
    // 0 or less leaves it without storage.
    void Init(int32_t size);
    // Frees the storage; every size becomes 0.
    void Free();
    // Empties the ring; the storage stays.
    void Reset();
    // 0 queued (or nothing to queue), 1 larger than the ring, 2 larger than the free room.
    int32_t Add(const void* pData, int32_t length);
    // Moves up to length of the oldest bytes into pDest: the number moved, 0 for a null
    // pDest, a length of 0 or less, or an empty ring.
    int32_t Read(void* pDest, int32_t length);
    // Moves every queued byte into pBuffer, replacing its content (it grows as needed):
    // the number moved; 0, and pBuffer untouched, for null or an empty ring.
    int32_t Read(CBaseBuffer* pBuffer);
    // The number of queued bytes.
    int32_t GetAvailSize() const;
    // The capacity in bytes.
    int32_t GetBufferSize() const;

private:
    uint8_t* mpData;
    int32_t mBufferSize;
    int32_t mAvailSize;
    int32_t mReadPos;
};

// Fixed-capacity FIFO of 64-bit values that overwrites the oldest when full.
class NORB_API CRingPtr {
public:
    CRingPtr();
    virtual ~CRingPtr();
    CRingPtr(const CRingPtr&) = delete;
    CRingPtr& operator=(const CRingPtr&) = delete;

    // Frees any previous slots, allocates count slots and empties the ring; a count of
    // 0 or less leaves it without slots.
    void Init(int32_t count);
    // Frees the slots; the capacity and the count become 0.
    void Free();
    // Empties the ring; the slots stay.
    void Reset();
    // 0 no slots, 1 queued, 2 queued over the oldest value. reserved is ignored.
    int32_t Add(uint64_t value, int32_t reserved = 0);
    // Removes and returns the oldest value; 0 when the ring is empty (GetAvailSize tells
    // that apart from a queued 0).
    uint64_t Read();
    // The number of queued values.
    int32_t GetAvailSize() const;
    // The number of slots.
    int32_t GetCapabilityize() const;

private:
    uint64_t* mpData;
    int32_t mCapability;
    int32_t mAvailSize;
    int32_t mReadIndex;
    int32_t mWriteIndex;
};
