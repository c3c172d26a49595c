// Reverse Cuthill-McKee reordering and bandwidth (see gsol_order.h).
#include "swr/gsol/gsol_order.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace pel {

namespace {

// The neighbours of node v (1-based) as a 0-based range of ADJNCY.
struct Neighbours {
  // Both ends are 0-based, and a node without neighbours gives first == last, so a loop over the
  // range does nothing.
  int first, last;  // [first, last)
};
// XADJ holds 1-based positions: with xadj = {1, 3, 6}, node 2 gives [2, 5), three entries.
inline Neighbours neighbours(std::span<const int> xadj, int v) {
  return {xadj[v - 1] - 1, xadj[v] - 1};
}

// Counts entries of ADJNCY, not distinct nodes, so a repeated neighbour adds one each time; nodes
// already numbered (mark 0) are left out.
inline int degree(std::span<const int> xadj, std::span<const int> adjncy, std::span<const int> mark, int v) {
  int deg = 0;
  const auto [a, b] = neighbours(xadj, v);
  for (int j = a; j < b; ++j)
    if (mark[adjncy[j] - 1] != 0) ++deg;
  return deg;
}

}  // namespace

// A mark is cleared when its node is queued, so no node is listed twice. The marks are set back
// before returning so that GSOL_PERIPHNODE can search the same component again. LEVELS needs room
// for NLVL + 1 entries.
void GSOL_LEVELSET(int ROOT, std::span<const int> XADJ, std::span<const int> ADJNCY,
                   std::span<int> MARK, int& NLVL, std::span<int> LEVELS, std::span<int> NODES) {
  // NODES doubles as the breadth-first queue: level l is NODES[LEVELS[l-1]-1 ..
  // LEVELS[l]-2].
  MARK[ROOT - 1] = 0;
  NODES[0] = ROOT;
  int lvlend = 0;  // count of nodes listed up to the end of the previous level
  int ccsize = 1;
  NLVL = 0;
  for (;;) {
    const int lbegin = lvlend + 1;
    lvlend = ccsize;
    ++NLVL;
    LEVELS[NLVL - 1] = lbegin;
    for (int i = lbegin; i <= lvlend; ++i) {
      const auto [a, b] = neighbours(XADJ, NODES[i - 1]);
      for (int j = a; j < b; ++j) {
        const int nbr = ADJNCY[j];
        assert(nbr >= 1 && static_cast<std::size_t>(nbr) <= MARK.size());
        if (MARK[nbr - 1] == 0) continue;
        NODES[ccsize++] = nbr;
        MARK[nbr - 1] = 0;
      }
    }
    if (ccsize == lvlend) break;  // the level added no node
  }
  // The closing entry lets a caller get the component's size as LEVELS[NLVL] - 1, as
  // GSOL_PERIPHNODE does.
  LEVELS[NLVL] = lvlend + 1;
  for (int i = 0; i < ccsize; ++i) MARK[NODES[i] - 1] = 1;
}

void GSOL_PERIPHNODE(int& ROOT, std::span<const int> XADJ, std::span<const int> ADJNCY,
                     std::span<int> MARK, int& NLVL, std::span<int> LEVELS, std::span<int> SCRATCH) {
  GSOL_LEVELSET(ROOT, XADJ, ADJNCY, MARK, NLVL, LEVELS, SCRATCH);
  const int ccsize = LEVELS[NLVL] - 1;
  // One level means ROOT stands alone; as many levels as nodes means a chain with ROOT at its end,
  // which no other root can deepen.
  if (NLVL == 1 || NLVL == ccsize) return;
  for (;;) {
    const int jstrt = LEVELS[NLVL - 1];
    int mindeg = ccsize;
    ROOT = SCRATCH[jstrt - 1];
    if (ccsize != jstrt) {  // the last level has more than one node
      for (int j = jstrt; j <= ccsize; ++j) {
        const int node = SCRATCH[j - 1];
        const int ndeg = degree(XADJ, ADJNCY, MARK, node);
        if (ndeg < mindeg) {
          ROOT = node;
          mindeg = ndeg;
        }
      }
    }
    int nlvlnew = 0;
    GSOL_LEVELSET(ROOT, XADJ, ADJNCY, MARK, nlvlnew, LEVELS, SCRATCH);
    // Another round needs a strictly deeper structure, and the depth cannot pass ccsize, so the
    // search ends. ROOT is already the new node here, not the one before it.
    if (nlvlnew <= NLVL) return;
    NLVL = nlvlnew;
    if (NLVL >= ccsize) return;
  }
}

void GSOL_COMPDEGREE(int ROOT, std::span<const int> XADJ, std::span<const int> ADJNCY,
                     std::span<int> MARK, std::span<int> DEG, int& CCSIZE, std::span<int> NODES) {
  // Visited nodes carry the mark 2 while the pass runs (still not 0, so the
  // degrees count them) and 1 again at the end; the caller's XADJ is never
  // touched.  NODES is the breadth-first queue.
  NODES[0] = ROOT;
  MARK[ROOT - 1] = 2;
  CCSIZE = 1;
  for (int head = 0; head < CCSIZE; ++head) {
    const int node = NODES[head];
    int ndeg = 0;
    const auto [a, b] = neighbours(XADJ, node);
    for (int j = a; j < b; ++j) {
      const int nbr = ADJNCY[j];
      assert(nbr >= 1 && static_cast<std::size_t>(nbr) <= MARK.size());
      if (MARK[nbr - 1] == 0) continue;
      ++ndeg;
      if (MARK[nbr - 1] == 2) continue;
      MARK[nbr - 1] = 2;
      NODES[CCSIZE++] = nbr;
    }
    DEG[node - 1] = ndeg;
  }
  for (int i = 0; i < CCSIZE; ++i) MARK[NODES[i] - 1] = 1;
}

void GSOL_RCMCOMP(int ROOT, std::span<const int> XADJ, std::span<const int> ADJNCY,
                  std::span<int> MARK, std::span<int> DEG, std::span<int> PERM, int& CCSIZE) {
  // PERM serves as the queue of the degree pass and is then overwritten from its start; only DEG
  // and CCSIZE carry over. That pass leaves the marks at 1, which the numbering below needs to
  // find the nodes again.
  GSOL_COMPDEGREE(ROOT, XADJ, ADJNCY, MARK, DEG, CCSIZE, PERM);
  MARK[ROOT - 1] = 0;
  PERM[0] = ROOT;
  if (CCSIZE <= 1) return;
  int lvlend = 0;
  int lnbr = 1;  // nodes placed so far
  for (;;) {
    const int lbegin = lvlend + 1;
    lvlend = lnbr;
    for (int i = lbegin; i <= lvlend; ++i) {
      const int node = PERM[i - 1];
      // The 1-based position of the first node that this node appends, so the sort below reorders
      // only its own additions and not those of an earlier node.
      const int fnbr = lnbr + 1;
      const auto [a, b] = neighbours(XADJ, node);
      for (int j = a; j < b; ++j) {
        const int nbr = ADJNCY[j];
        if (MARK[nbr - 1] == 0) continue;
        MARK[nbr - 1] = 0;
        PERM[lnbr++] = nbr;
      }
      // Linear insertion by increasing degree; equal degrees keep their
      // adjacency order.
      for (int k = fnbr + 1; k <= lnbr; ++k) {
        const int nbr = PERM[k - 1];
        int l = k - 1;
        // Degrees 3, 1, 2 become 1, 3, 2 and then 1, 2, 3. The strict comparison is what leaves
        // equal degrees in place.
        while (l >= fnbr && DEG[PERM[l - 1] - 1] > DEG[nbr - 1]) {
          PERM[l] = PERM[l - 1];
          --l;
        }
        PERM[l] = nbr;
      }
    }
    if (lnbr == lvlend) break;  // the level appended no node
  }
  GSOL_REVERSE(CCSIZE, PERM);
}

void GSOL_REVERSE(int LEN, std::span<int> LIST) {
  // An odd LEN leaves the middle entry alone: LEN = 5 swaps positions 1 and 5, then 2 and 4.
  for (int k = 1; k <= LEN / 2; ++k) std::swap(LIST[k - 1], LIST[LEN - k]);
}

void GSOL_RCMORDER(int N, int NADJ, std::span<const int> XADJ, std::span<const int> ADJNCY,
                   std::span<int> PERM) {
  if (N < 1) return;
  assert(XADJ.size() >= static_cast<std::size_t>(N) + 1 && PERM.size() >= static_cast<std::size_t>(N));
  std::vector<int> mark(N, 1), levels(static_cast<std::size_t>(N) + 1), deg(N, 0);
  int p = 1;
  for (int i = 1; i <= N && p <= N; ++i) {
    // A mark of 0 means that an earlier component has already taken this node.
    if (mark[i - 1] == 0) continue;
    int root = i;
    int nlvl = 0;
    // Positions p .. N are still free and as many nodes are unnumbered, so this span holds
    // whatever component comes next. It is scratch space for the root search first and takes the
    // final order afterwards.
    const auto rest = PERM.subspan(p - 1, N - p + 1);
    GSOL_PERIPHNODE(root, XADJ, ADJNCY, mark, nlvl, levels, rest);
    int ccsize = 0;
    GSOL_RCMCOMP(root, XADJ, ADJNCY, mark, deg, rest, ccsize);
    p += ccsize;
  }
}

void GSOL_INVPERM(int N, std::span<const int> PERM, std::span<int> INVP) {
  // PERM must hold each of 1 .. N once; otherwise some entries of INVP keep their old content.
  for (int k = 1; k <= N; ++k) INVP[PERM[k - 1] - 1] = k;
}

int GSOL_BANDWIDTH(int N, int NADJ, std::span<const int> XADJ, std::span<const int> ADJNCY,
                   std::span<const int> PERM, std::span<const int> INVP) {
  int lower = 0, upper = 0;
  for (int i = 1; i <= N; ++i) {
    const auto [a, b] = neighbours(XADJ, PERM[i - 1]);
    for (int j = a; j < b; ++j) {
      const int w = INVP[ADJNCY[j] - 1];
      // A link stored from both ends between positions 2 and 5 gives lower = 3 and upper = 3, a
      // bandwidth of 7.
      lower = std::max(lower, i - w);
      upper = std::max(upper, w - i);
    }
  }
  return lower + upper + 1;
}

}  // namespace pel
