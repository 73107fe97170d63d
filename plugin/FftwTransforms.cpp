// The framework's FFTW back end plans and runs its real transforms in place,
// and FFTW's in-place inverse real transform allocates a work buffer inside
// every execution (at 128 points and from 512 up): on the audio thread, a
// call into the allocator per block. The DSP module is built with its FFTW
// calls renamed to the functions below (plugin/Fftw.cmake), which plan every
// transform out of place on buffers of their own, allocated when planning.
// Running one is then a copy in, FFTW's execution (which for out-of-place
// plans allocates nothing) and a copy out.
#include "FftwTransforms.h"

#include <fftw3.h>

#include <cstring>

namespace
{
struct Transform
{
    enum class Kind { complexToComplex, realToComplex, complexToReal };

    Kind kind;
    int n;
    float* in;    // what the transform reads, in FFTW's layout
    float* out;   // what it writes
    fftwf_plan plan;

    // Floats in a time-domain or spectral buffer of this transform.
    size_t inFloats() const noexcept
    {
        return kind == Kind::complexToComplex ? 2 * (size_t) n
             : kind == Kind::realToComplex   ? (size_t) n
                                              : 2 * ((size_t) n / 2 + 1);
    }

    size_t outFloats() const noexcept
    {
        return kind == Kind::complexToComplex ? 2 * (size_t) n
             : kind == Kind::realToComplex   ? 2 * ((size_t) n / 2 + 1)
                                              : (size_t) n;
    }

    void run (const void* from, void* to) const noexcept
    {
        std::memcpy (in, from, inFloats() * sizeof (float));
        fftwf_execute (plan);
        std::memcpy (to, out, outFloats() * sizeof (float));
    }
};

Transform* makeTransform (Transform::Kind kind, int n, int sign)
{
    if (n < 1)
        return nullptr;

    auto* t = new Transform { kind, n, nullptr, nullptr, nullptr };
    t->in = fftwf_alloc_real (t->inFloats());
    t->out = fftwf_alloc_real (t->outFloats());
    if (t->in != nullptr && t->out != nullptr)
    {
        // Estimated plans: the same algorithm every time on a given machine,
        // so a render repeats exactly.
        auto* cin = reinterpret_cast<fftwf_complex*> (t->in);
        auto* cout = reinterpret_cast<fftwf_complex*> (t->out);
        switch (kind)
        {
            case Transform::Kind::complexToComplex: t->plan = fftwf_plan_dft_1d (n, cin, cout, sign, FFTW_ESTIMATE); break;
            case Transform::Kind::realToComplex:    t->plan = fftwf_plan_dft_r2c_1d (n, t->in, cout, FFTW_ESTIMATE); break;
            case Transform::Kind::complexToReal:    t->plan = fftwf_plan_dft_c2r_1d (n, cin, t->out, FFTW_ESTIMATE); break;
        }
    }
    if (t->plan == nullptr)
    {
        brezzoFftwDestroy (t);
        return nullptr;
    }
    return t;
}
} // namespace

extern "C"
{
void* brezzoFftwPlanComplex (int n, void*, void*, int sign, int)
{
    return makeTransform (Transform::Kind::complexToComplex, n, sign);
}

void* brezzoFftwPlanRealToComplex (int n, void*, void*, int)
{
    return makeTransform (Transform::Kind::realToComplex, n, FFTW_FORWARD);
}

void* brezzoFftwPlanComplexToReal (int n, void*, void*, int)
{
    return makeTransform (Transform::Kind::complexToReal, n, FFTW_BACKWARD);
}

void brezzoFftwDestroy (void* transform)
{
    auto* t = static_cast<Transform*> (transform);
    if (t == nullptr)
        return;
    if (t->plan != nullptr)
        fftwf_destroy_plan (t->plan);
    fftwf_free (t->in);
    fftwf_free (t->out);
    delete t;
}

void brezzoFftwRun (void* transform, void* from, void* to)
{
    static_cast<const Transform*> (transform)->run (from, to);
}
}
