// The interrupted instruction of a signal handler's ucontext_t.
#pragma once

#include <stdint.h>
#include <ucontext.h>

namespace norb::detail {

// 0 on processors norb does not know.
inline uintptr_t ContextPc(const void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

}  // namespace norb::detail
