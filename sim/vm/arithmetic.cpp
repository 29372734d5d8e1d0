/*
 * Carries out arithmetic, unary operations and comparisons on values held in a Dataspace, whatever
 * their shape. binop and unop look at the types of the entries, work scalars out directly, and
 * call themselves for the elements of arrays and the members of clusters, passing a base offset
 * that says which element is meant. An array destination is resized before its elements are
 * written, which can move array storage, so addresses are looked up anew for each element. Results
 * go straight into the Dataspace and a status comes back; the first failure ends the walk and
 * leaves what was already written.
 */
#include "vm/arithmetic.h"

#include <algorithm>
#include <cmath>

namespace Sim {
namespace Vm {

// Writes vResult only when it returns kNoError. The operands are read without a base offset, so
// they are entries of their own rather than elements inside an array.
int compare(const Dataspace& vData, std::uint8_t vCode, std::size_t vLeft, std::size_t vRight,
            bool& vResult) {
    const std::uint8_t lLeft = vData.typeOf(vLeft);
    const std::uint8_t lRight = vData.typeOf(vRight);
    if (isInteger(lLeft) && isInteger(lRight)) {
        // One unsigned type makes the whole comparison unsigned: a signed long of -1 against an
        // unsigned 1 is compared as 4294967295 and counts as the greater.
        vResult = compareIntegers(vCode, vData.get(vLeft), vData.get(vRight), lLeft, lRight);
        return kNoError;
    }
    if (isScalar(lLeft) && isScalar(lRight)) {
        vResult = compareWith(vCode, vData.getFloat(vLeft), vData.getFloat(vRight));
        return kNoError;
    }
    // What is left must be two arrays whose element type, the entry right after the array's own,
    // is a scalar. Clusters, arrays of arrays and an array against a number are refused.
    if (lLeft != kArray || lRight != kArray || !vData.isEntry(vLeft + 1) ||
        !vData.isEntry(vRight + 1) || !isScalar(vData.typeOf(vLeft + 1)) ||
        !isScalar(vData.typeOf(vRight + 1))) {
        return kErrInstr;
    }
    // Arrays of numbers (strings among them) compare element by element; the first that
    // differs decides, and a shorter array that matches as far as it goes is the smaller.
    const std::uint16_t lLeftVector = vData.vectorOf(vLeft);
    const std::uint16_t lRightVector = vData.vectorOf(vRight);
    if (lLeftVector == 0 || lRightVector == 0) {
        return kErrBadPointer;
    }
    const std::uint32_t lLeftCount = vData.vector(lLeftVector).count;
    const std::uint32_t lRightCount = vData.vector(lRightVector).count;
    for (std::uint32_t lEach = 0; lEach < std::min(lLeftCount, lRightCount); ++lEach) {
        const float lA = vData.getFloat(vLeft + 1, vData.elementAt(lLeftVector, lEach));
        const float lB = vData.getFloat(vRight + 1, vData.elementAt(lRightVector, lEach));
        if (lA != lB) {
            vResult = compareWith(vCode, lA, lB);
            return kNoError;
        }
    }
    // Reached when all shared elements are equal, so the lengths decide: {1, 2} against {1, 2, 3}
    // compares 2 with 3 and is the smaller. Two empty arrays are equal.
    vResult = compareWith(vCode, lLeftCount, lRightCount);
    return kNoError;
}

// Each operand is an entry plus a base, the distance to add to the entry's offset when it
// describes an element of an array. vDepth grows with each nested call, and kMaxDepth bounds the
// recursion however the types are nested.
int binop(Dataspace& vData, std::uint8_t vOp, std::size_t vTo, std::uint32_t vToBase,
          std::size_t vLeft, std::uint32_t vLeftBase, std::size_t vRight, std::uint32_t vRightBase,
          int vDepth) {
    if (vDepth > kMaxDepth || !vData.isEntry(vTo) || !vData.isEntry(vLeft) ||
        !vData.isEntry(vRight)) {
        return kErrInstr;
    }
    const std::uint8_t lTo = vData.typeOf(vTo);
    const std::uint8_t lLeft = vData.typeOf(vLeft);
    const std::uint8_t lRight = vData.typeOf(vRight);
    if (isScalar(lLeft) && isScalar(lRight)) {
        if (!isScalar(lTo)) {
            return kErrArg;
        }
        // The destination's type counts as well: 7 divided by 2 gives 3.5 when stored into a
        // float, even from two integers, but 3 when all three are integers.
        if (lTo == kFloat || lLeft == kFloat || lRight == kFloat) {
            vData.setFloat(vTo,
                           floatBinop(vOp, vData.getFloat(vLeft, vLeftBase),
                                      vData.getFloat(vRight, vRightBase)),
                           vToBase);
        } else {
            vData.set(vTo,
                      integerBinop(vOp, vData.get(vLeft, vLeftBase), vData.get(vRight, vRightBase),
                                   lLeft, lRight),
                      vToBase);
        }
        return kNoError;
    }
    if (lTo == kArray) {
        if (lLeft != kArray && lRight != kArray) {
            return kErrArg;
        }
        const std::uint16_t lLeftVector = lLeft == kArray ? vData.vectorOf(vLeft, vLeftBase) : 0;
        const std::uint16_t lRightVector =
            lRight == kArray ? vData.vectorOf(vRight, vRightBase) : 0;
        // A vector of 0 stands both for an operand that is no array and for an array without valid
        // storage. Only the second is an error, hence the type is checked again here.
        if ((lLeft == kArray && lLeftVector == 0) || (lRight == kArray && lRightVector == 0)) {
            return kErrBadPointer;
        }
        // Starts at the largest count a vector can hold and is cut down by each array operand:
        // lengths 5 and 3 give 3, and a length of 5 with a scalar gives 5.
        std::uint32_t lCount = 0xFFFF;
        lCount = lLeftVector != 0 ? std::min<std::uint32_t>(lCount, vData.vector(lLeftVector).count)
                                  : lCount;
        lCount = lRightVector != 0
                     ? std::min<std::uint32_t>(lCount, vData.vector(lRightVector).count)
                     : lCount;
        // When the destination is also one of the sources, the count is at most that source's
        // length, so this only shortens it and the elements still to be read stay.
        const int lSized = vData.resize(vTo, vToBase, lCount);
        if (lSized != kNoError) {
            return lSized;
        }
        for (std::uint32_t lEach = 0; lEach < lCount; ++lEach) {
            // Looked up for every element: a nested result may move every array.
            const auto lElement = [&](std::size_t vId, std::uint32_t vBase, std::size_t& vElement,
                                      std::uint32_t& vElementBase) {
                // An array operand steps to its element type and the address of the current
                // element. Any other operand, a cluster included, is passed on unchanged for each
                // element.
                vElement = vData.typeOf(vId) == kArray ? vId + 1 : vId;
                vElementBase = vData.typeOf(vId) == kArray
                                   ? vData.elementAt(vData.vectorOf(vId, vBase), lEach)
                                   : vBase;
            };
            std::size_t lA = 0, lB = 0, lC = 0;
            std::uint32_t lABase = 0, lBBase = 0, lCBase = 0;
            lElement(vTo, vToBase, lC, lCBase);
            lElement(vLeft, vLeftBase, lA, lABase);
            lElement(vRight, vRightBase, lB, lBBase);
            const int lStatus = binop(vData, vOp, lC, lCBase, lA, lABase, lB, lBBase, vDepth + 1);
            if (lStatus != kNoError) {
                return lStatus;
            }
        }
        return kNoError;
    }
    // A scalar destination gets here only with a source that is not scalar, and there is no single
    // value to store.
    if (lTo != kCluster) {
        return kErrArg;
    }
    // Member by member; a source that is no cluster is taken for every member.
    std::size_t lToMember = vTo + 1;
    std::size_t lLeftMember = lLeft == kCluster ? vLeft + 1 : vLeft;
    std::size_t lRightMember = lRight == kCluster ? vRight + 1 : vRight;
    // For a cluster the offset field holds the number of members, and the destination's number
    // sets the length of the walk.
    for (std::size_t lEach = 0; lEach < vData.toc()[vTo].offset; ++lEach) {
        const int lStatus = binop(vData, vOp, lToMember, vToBase, lLeftMember, vLeftBase,
                                  lRightMember, vRightBase, vDepth + 1);
        if (lStatus != kNoError) {
            return lStatus;
        }
        // A member can itself span several entries, as an array does with its element type, so
        // adding 1 would not reach the next member.
        lToMember = nextEntry(vData.toc(), lToMember);
        lLeftMember = lLeft == kCluster ? nextEntry(vData.toc(), lLeftMember) : lLeftMember;
        lRightMember = lRight == kCluster ? nextEntry(vData.toc(), lRightMember) : lRightMember;
    }
    return kNoError;
}

// vCc matters only to kTst, which compares the value with zero. The walk is that of binop with a
// single source.
int unop(Dataspace& vData, std::uint8_t vOp, std::uint8_t vCc, std::size_t vTo,
         std::uint32_t vToBase, std::size_t vFrom, std::uint32_t vFromBase, int vDepth) {
    if (vDepth > kMaxDepth || !vData.isEntry(vTo) || !vData.isEntry(vFrom)) {
        return kErrInstr;
    }
    const std::uint8_t lTo = vData.typeOf(vTo);
    const std::uint8_t lFrom = vData.typeOf(vFrom);
    if (isScalar(lTo) && isScalar(lFrom)) {
        if (lTo == kFloat || lFrom == kFloat) {
            const float lValue = vData.getFloat(vFrom, vFromBase);
            float lResult = 0;
            switch (vOp) {
            case kNeg: lResult = -lValue; break;
            case kNot: lResult = lValue == 0 ? 1.0f : 0.0f; break;
            case kTst: lResult = compareWith(vCc, lValue, 0.0f) ? 1.0f : 0.0f; break;
            case kAbs: lResult = std::fabs(lValue); break;
            default: lResult = std::sqrt(lValue); break;
            }
            vData.setFloat(vTo, lResult, vToBase);
            return kNoError;
        }
        const std::uint32_t lValue = vData.get(vFrom, vFromBase);
        std::uint32_t lResult = 0; // the brick has no square root of an integer
        switch (vOp) {
        // Unsigned subtraction wraps where negating a signed value could overflow: 5 becomes
        // 0xFFFFFFFB, which is -5 when read as signed, and INT32_MIN stays as it is.
        case kNeg: lResult = 0u - lValue; break;
        case kNot: lResult = lValue == 0 ? 1 : 0; break;
        // The source's type is given for both sides so that its sign alone decides: 0xFFFFFFFF is
        // above zero when unsigned and below it when signed.
        case kTst: lResult = compareIntegers(vCc, lValue, 0, lFrom, lFrom); break;
        case kAbs: {
            const std::int32_t lSigned = static_cast<std::int32_t>(lValue);
            lResult = lSigned < 0 ? 0u - lValue : lValue;
            break;
        }
        default: break;
        }
        vData.set(vTo, lResult, vToBase);
        return kNoError;
    }
    if (lTo == kArray && lFrom == kArray) {
        const std::uint16_t lSource = vData.vectorOf(vFrom, vFromBase);
        if (lSource == 0) {
            return kErrBadPointer;
        }
        const std::uint32_t lCount = vData.vector(lSource).count;
        const int lSized = vData.resize(vTo, vToBase, lCount);
        if (lSized != kNoError) {
            return lSized;
        }
        for (std::uint32_t lEach = 0; lEach < lCount; ++lEach) {
            // Looked up for every element: a nested result may move every array.
            const int lStatus = unop(
                vData, vOp, vCc, vTo + 1, vData.elementAt(vData.vectorOf(vTo, vToBase), lEach),
                vFrom + 1, vData.elementAt(vData.vectorOf(vFrom, vFromBase), lEach), vDepth + 1);
            if (lStatus != kNoError) {
                return lStatus;
            }
        }
        return kNoError;
    }
    // Unlike in binop, a scalar is not spread over an array or a cluster; both sides must have the
    // same shape.
    if (lTo != kCluster || lFrom != kCluster) {
        return kErrArg;
    }
    std::size_t lToMember = vTo + 1;
    std::size_t lFromMember = vFrom + 1;
    // Members of the destination beyond the source's last one keep their values.
    const std::size_t lCount = std::min(vData.toc()[vTo].offset, vData.toc()[vFrom].offset);
    for (std::size_t lEach = 0; lEach < lCount; ++lEach) {
        const int lStatus =
            unop(vData, vOp, vCc, lToMember, vToBase, lFromMember, vFromBase, vDepth + 1);
        if (lStatus != kNoError) {
            return lStatus;
        }
        lToMember = nextEntry(vData.toc(), lToMember);
        lFromMember = nextEntry(vData.toc(), lFromMember);
    }
    return kNoError;
}

} // namespace Vm
} // namespace Sim
