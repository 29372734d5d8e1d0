#pragma once

// Arithmetic and comparison as the firmware does them: on scalars of any two types, and element
// by element over arrays and member by member over clusters.

#include "vm/dataspace.h"
#include "vm/opcodes.h"

#include <cstdint>

namespace Sim {
namespace Vm {

inline bool isUnsigned(std::uint8_t vType) { return vType & 1; }

template <typename T> bool compareWith(std::uint8_t vCode, T vLeft, T vRight) {
    switch (vCode) {
    case kLt: return vLeft < vRight;
    case kGt: return vLeft > vRight;
    case kLtEq: return vLeft <= vRight;
    case kGtEq: return vLeft >= vRight;
    case kEq: return vLeft == vRight;
    case kNotEq: return vLeft != vRight;
    default: return false;
    }
}

inline bool compareIntegers(std::uint8_t vCode, std::uint32_t vLeft, std::uint32_t vRight,
                            std::uint8_t vLeftType, std::uint8_t vRightType) {
    if (isUnsigned(vLeftType) || isUnsigned(vRightType)) {
        return compareWith(vCode, vLeft, vRight);
    }
    return compareWith(vCode, static_cast<std::int32_t>(vLeft), static_cast<std::int32_t>(vRight));
}

inline std::uint32_t integerBinop(std::uint8_t vOp, std::uint32_t vLeft, std::uint32_t vRight,
                                  std::uint8_t vLeftType, std::uint8_t vRightType) {
    const bool lLeftSigned = isSigned(vLeftType);
    const bool lRightSigned = isSigned(vRightType);
    const auto lSigned = [](std::uint32_t vValue) { return static_cast<std::int32_t>(vValue); };
    switch (vOp) {
    case kAdd: return vLeft + vRight;
    case kSub: return vLeft - vRight;
    case kMul: return vLeft * vRight;
    case kDiv:
        if (vRight == 0) {
            return 0;
        }
        if (lLeftSigned && lRightSigned) {
            // The one quotient that does not fit wraps, as the brick's does.
            if (lSigned(vLeft) == INT32_MIN && lSigned(vRight) == -1) {
                return vLeft;
            }
            return static_cast<std::uint32_t>(lSigned(vLeft) / lSigned(vRight));
        }
        if (lLeftSigned) {
            return static_cast<std::uint32_t>(lSigned(vLeft) / static_cast<std::int64_t>(vRight));
        }
        if (lRightSigned) {
            return static_cast<std::uint32_t>(static_cast<std::int64_t>(vLeft) / lSigned(vRight));
        }
        return vLeft / vRight;
    case kMod:
        if (vRight == 0) {
            return vLeft;
        }
        if (lLeftSigned && lRightSigned) {
            if (lSigned(vRight) == -1) {
                return 0;
            }
            return static_cast<std::uint32_t>(lSigned(vLeft) % lSigned(vRight));
        }
        if (lLeftSigned) {
            return static_cast<std::uint32_t>(lSigned(vLeft) % static_cast<std::int64_t>(vRight));
        }
        if (lRightSigned) {
            return static_cast<std::uint32_t>(static_cast<std::int64_t>(vLeft) % lSigned(vRight));
        }
        return vLeft % vRight;
    case kAnd: return vLeft & vRight;
    case kOr: return vLeft | vRight;
    case kXor: return vLeft ^ vRight;
    default: return 0;
    }
}

inline float floatBinop(std::uint8_t vOp, float vLeft, float vRight) {
    // The whole numbers of floats, as a float stored into a long: defined for any float.
    const auto lWhole = [](float vValue) { return static_cast<std::int32_t>(fromFloat(vValue)); };
    switch (vOp) {
    case kAdd: return vLeft + vRight;
    case kSub: return vLeft - vRight;
    case kMul: return vLeft * vRight;
    case kDiv: return vRight == 0 ? 0 : vLeft / vRight;
    case kMod:
        return lWhole(vRight) == 0 ? vLeft : static_cast<float>(lWhole(vLeft) % lWhole(vRight));
    case kAnd: return static_cast<float>(lWhole(vLeft) & lWhole(vRight));
    case kOr: return static_cast<float>(lWhole(vLeft) | lWhole(vRight));
    case kXor: return static_cast<float>(lWhole(vLeft) ^ lWhole(vRight));
    default: return 0;
    }
}

/// Arithmetic over values of any shape: element by element, a scalar operand taken for every
/// element, an array result as long as the shorter array operand.
int binop(Dataspace& vData, std::uint8_t vOp, std::size_t vTo, std::uint32_t vToBase,
          std::size_t vLeft, std::uint32_t vLeftBase, std::size_t vRight, std::uint32_t vRightBase,
          int vDepth = 0);
/// NEG, NOT, TST, ABS and SQRT the same way: element by element, member by member.
int unop(Dataspace& vData, std::uint8_t vOp, std::uint8_t vCc, std::size_t vTo,
         std::uint32_t vToBase, std::size_t vFrom, std::uint32_t vFromBase, int vDepth = 0);
/// Compares two numbers, or two arrays of numbers (strings among them) element by element.
int compare(const Dataspace& vData, std::uint8_t vCode, std::size_t vLeft, std::size_t vRight,
            bool& vResult);

} // namespace Vm
} // namespace Sim
