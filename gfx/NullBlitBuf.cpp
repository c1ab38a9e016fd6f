// The screenless BlitBuf; see NullBlitBuf.h.
#include "gfx/NullBlitBuf.h"

namespace gfx {

int NullBlitBuf::Init(int, int)
{
    initialised_ = true;
    return 0;
}

int NullBlitBuf::Release()
{
    initialised_ = false;
    return 0;
}

} // namespace gfx
