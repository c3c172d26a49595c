// Reordering of the reach-group equations and the bandwidth of a numbering:
// reverse Cuthill-McKee, component by component, each component started
// from a pseudo-peripheral node (George-Liu level-structure search).
//
// The graph of N nodes is given in compressed adjacency form with 1-based
// values held in 0-based containers: the neighbours of node v (1..N) are
// ADJNCY[XADJ[v-1]-1] .. ADJNCY[XADJ[v]-2].  It is the matrix pattern
// without the diagonal; a self-loop or a repeated neighbour does no harm.
// PERM[k-1] is the node (old number) placed at position k; INVP[PERM[k-1]-1]
// = k.  XADJ and ADJNCY are only read: nodes are marked in lists of the
// routines' own, so the caller's arrays are the same on every path out.
// Every search runs on explicit queues (no recursion), so a network of any
// size cannot exhaust the stack.
#pragma once

#include <span>

namespace pel {

// The level structure of ROOT over the nodes whose mark is not 0: NODES[0 ..
// s-1] lists the component of ROOT level by level (s its size), LEVELS[l-1]
// is the 1-based position in NODES of the first node of level l, for l = 1
// .. NLVL + 1.  The marks of the listed nodes are 1 again on return.
void GSOL_LEVELSET(int ROOT, std::span<const int> XADJ, std::span<const int> ADJNCY,
                   std::span<int> MARK, int& NLVL, std::span<int> LEVELS, std::span<int> NODES);

// Replaces ROOT by a pseudo-peripheral node of its component; SCRATCH takes
// the component's nodes (at least its size).
void GSOL_PERIPHNODE(int& ROOT, std::span<const int> XADJ, std::span<const int> ADJNCY,
                     std::span<int> MARK, int& NLVL, std::span<int> LEVELS, std::span<int> SCRATCH);

// Degrees (neighbours whose mark is not 0) of the nodes reached from ROOT
// over nodes whose mark is not 0; the nodes reached are listed in NODES and
// their number is CCSIZE.  The marks are as they were on return.
void GSOL_COMPDEGREE(int ROOT, std::span<const int> XADJ, std::span<const int> ADJNCY,
                     std::span<int> MARK, std::span<int> DEG, int& CCSIZE, std::span<int> NODES);

// Numbers the component of ROOT into PERM[0 .. CCSIZE-1] (the component's
// first position onwards) in reverse Cuthill-McKee order; its nodes' marks
// become 0.  DEG is a work list of N entries.
void GSOL_RCMCOMP(int ROOT, std::span<const int> XADJ, std::span<const int> ADJNCY,
                  std::span<int> MARK, std::span<int> DEG, std::span<int> PERM, int& CCSIZE);

// Reverses the first LEN entries of LIST in place.
void GSOL_REVERSE(int LEN, std::span<int> LIST);

// The reverse Cuthill-McKee order of the whole graph (components in the
// order of their lowest-numbered node).  Nothing happens when N < 1.
void GSOL_RCMORDER(int N, int NADJ, std::span<const int> XADJ, std::span<const int> ADJNCY,
                   std::span<int> PERM);

// INVP[PERM[k-1]-1] = k for k = 1 .. N.
void GSOL_INVPERM(int N, std::span<const int> PERM, std::span<int> INVP);

// The full bandwidth (lower + upper + 1) of the matrix whose pattern is the
// graph, numbered by PERM; 1 when N <= 0 or when no node has a neighbour.
[[nodiscard]] int GSOL_BANDWIDTH(int N, int NADJ, std::span<const int> XADJ, std::span<const int> ADJNCY,
                                 std::span<const int> PERM, std::span<const int> INVP);

}  // namespace pel
