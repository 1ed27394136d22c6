// Release of arrays that norb functions allocated for their callers.
#include <norb/core.h>

#include <new>

extern "C" {

void Internal_DelArrayA(void* pArray) { ::operator delete[](pArray); }

void Internal_DelArrayW(void* pArray) { ::operator delete[](pArray); }

void FreeFormatStringA(void* pArray) { ::operator delete[](pArray); }

void FreeFormatStringW(void* pArray) { ::operator delete[](pArray); }
}
