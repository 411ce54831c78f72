#include "db/seeds/dsa_seed.h"

namespace seeds {

// Our own texts: each body introduces the subject, lists its topics and names reference
// material; each task asks for a few concrete exercises.
const seed::SeedTopic DSA_SEED{
    QStringLiteral("Data Structures & Algorithms"),
    QStringLiteral("Covers the fundamentals of algorithm analysis, classic data structures and the "
                   "main algorithm design patterns."),
    QStringLiteral("#1A73E8"),
    {
        seed::SeedItem{
            QStringLiteral("Complexity Analysis"),
            QStringLiteral(
                "Complexity analysis describes how the running time and memory of an algorithm "
                "grow with the size of its input. It is the common language used to compare every "
                "structure and algorithm that follows.\n"
                "\n"
                "Topics:\n"
                "- Big-O, Big-Omega and Big-Theta notation\n"
                "- Counting basic operations in loops and nested loops\n"
                "- Best, average and worst case\n"
                "- Common growth rates: O(1), O(log n), O(n), O(n log n), O(n^2), O(2^n)\n"
                "- Amortised cost, for example appending to a dynamic array\n"
                "- Space complexity and the call stack\n"
                "\n"
                "Resources:\n"
                "- The asymptotic notation chapter of a standard algorithms textbook\n"
                "- An online cheat sheet of common operation costs"),
            1,
            60,
            QStringLiteral("Work through the following without running the code first, then check "
                           "your answers by measuring.\n"
                           "\n"
                           "1. State the time complexity of this function and explain why:\n"
                           "   def pairs(a):\n"
                           "       for i in range(len(a)):\n"
                           "           for j in range(i + 1, len(a)):\n"
                           "               print(a[i], a[j])\n"
                           "2. A loop halves n until it reaches 1. How many iterations does it "
                           "make for n = 1024, and what is its complexity?\n"
                           "3. Implement `is_sorted(a: list[int]) -> bool` in O(n) time and O(1) "
                           "extra space.\n"
                           "4. In three or four sentences, explain why appending to a dynamic "
                           "array is O(1) amortised even though a single append can cost O(n)."),
        },
        seed::SeedItem{
            QStringLiteral("Recursion & Backtracking"),
            QStringLiteral("Recursion solves a problem by reducing it to smaller instances of "
                           "itself, and backtracking uses recursion to explore choices and undo "
                           "the ones that lead nowhere.\n"
                           "\n"
                           "Topics:\n"
                           "- Base case and recursive case\n"
                           "- The call stack and stack depth\n"
                           "- Recursion trees and their cost\n"
                           "- Memoising repeated subproblems\n"
                           "- Generating subsets and permutations\n"
                           "- Pruning a search with constraints\n"
                           "- Converting recursion to iteration\n"
                           "\n"
                           "Resources:\n"
                           "- The recursion chapter of an introductory programming textbook\n"
                           "- A visualiser that animates the call stack"),
            2,
            90,
            QStringLiteral(
                "Write each solution recursively and state its time complexity.\n"
                "\n"
                "1. Implement `power(x: float, n: int) -> float` using O(log n) multiplications. "
                "Example: power(2, 10) returns 1024.\n"
                "2. Implement `subsets(items: list[int]) -> list[list[int]]` returning every "
                "subset. Example: subsets([1, 2]) returns [[], [1], [2], [1, 2]] in any order.\n"
                "3. Implement `permutations(s: str) -> list[str]`. How many results are there for "
                "a string of n distinct characters?\n"
                "4. Solve the 4-queens puzzle with backtracking and print one valid board.\n"
                "\n"
                "Bonus: add memoisation to a naive recursive Fibonacci and compare the number of "
                "calls for n = 30."),
        },
        seed::SeedItem{
            QStringLiteral("Arrays"),
            QStringLiteral("An array stores elements of one type in consecutive memory, which "
                           "gives constant-time access by index and makes it the building block of "
                           "most other structures.\n"
                           "\n"
                           "Topics:\n"
                           "- Indexing and memory layout\n"
                           "- Static and dynamic arrays\n"
                           "- Insertion and deletion costs\n"
                           "- Two-pointer technique\n"
                           "- Sliding windows\n"
                           "- Prefix sums\n"
                           "\n"
                           "Resources:\n"
                           "- The arrays chapter of a data structures textbook\n"
                           "- Practice problems on an online judge, array section"),
            3,
            60,
            QStringLiteral(
                "Solve each exercise in linear time unless stated otherwise.\n"
                "\n"
                "1. Implement `reverse_in_place(a: list[int]) -> None` using two indices and no "
                "extra list.\n"
                "2. Implement `max_window_sum(a: list[int], k: int) -> int` returning the largest "
                "sum of k consecutive elements. Example: max_window_sum([1, 4, 2, 10, 2], 2) "
                "returns 12.\n"
                "3. Implement `range_sum(a: list[int], queries: list[tuple[int, int]]) -> "
                "list[int]` that answers each inclusive range query in O(1) after O(n) "
                "preparation.\n"
                "4. Explain in a few sentences why inserting at the front of an array costs O(n).\n"
                "\n"
                "Requirements: include at least two test cases per function, one of them with an "
                "empty list."),
        },
        seed::SeedItem{
            QStringLiteral("Linked Lists"),
            QStringLiteral(
                "A linked list is a chain of nodes in which each node points to the next, trading "
                "random access for cheap insertion and removal anywhere in the chain.\n"
                "\n"
                "Topics:\n"
                "- Singly and doubly linked lists\n"
                "- Head and tail pointers\n"
                "- Insertion and deletion at a given node\n"
                "- Sentinel (dummy) nodes\n"
                "- Reversing a list in place\n"
                "- Fast and slow pointers for cycle detection\n"
                "- Comparison with arrays\n"
                "\n"
                "Resources:\n"
                "- The linked list chapter of a data structures textbook"),
            4,
            90,
            QStringLiteral(
                "Implement a small singly linked list and use it to solve the exercises.\n"
                "\n"
                "1. Write a class `LinkedList` with `push_front(value)`, `push_back(value)`, "
                "`pop_front()` and `to_list()`. push_back must be O(1), so keep a tail pointer.\n"
                "2. Implement `reverse(head: Node) -> Node` iteratively. Example: 1 -> 2 -> 3 "
                "becomes 3 -> 2 -> 1.\n"
                "3. Implement `has_cycle(head: Node) -> bool` with the fast and slow pointer "
                "method and O(1) extra space.\n"
                "4. Implement `middle(head: Node) -> Node` returning the second middle node for "
                "even lengths.\n"
                "\n"
                "Bonus: merge two sorted lists into one sorted list without creating new nodes."),
        },
        seed::SeedItem{
            QStringLiteral("Stacks"),
            QStringLiteral("A stack keeps elements in last-in, first-out order: the most recently "
                           "pushed element is the first one removed.\n"
                           "\n"
                           "Topics:\n"
                           "- Push, pop and peek in O(1)\n"
                           "- Array-based and list-based stacks\n"
                           "- The call stack\n"
                           "- Balanced bracket checking\n"
                           "- Evaluating postfix expressions\n"
                           "- Monotonic stacks\n"
                           "\n"
                           "Resources:\n"
                           "- The stacks and queues chapter of a data structures textbook"),
            5,
            45,
            QStringLiteral(
                "Use a stack in each solution and state its complexity.\n"
                "\n"
                "1. Implement a class `Stack` with `push(x)`, `pop()`, `peek()` and `is_empty()`; "
                "pop on an empty stack must raise an error.\n"
                "2. Implement `balanced(s: str) -> bool` for the brackets (), [] and {}. Example: "
                "balanced(\"{[()]}\") returns True and balanced(\"([)]\") returns False.\n"
                "3. Implement `eval_postfix(tokens: list[str]) -> int`. Example: [\"2\", \"3\", "
                "\"+\", \"4\", \"*\"] returns 20.\n"
                "4. Implement `next_greater(a: list[int]) -> list[int]` giving, for each element, "
                "the next larger element to its right or -1, in O(n) time."),
        },
        seed::SeedItem{
            QStringLiteral("Queues"),
            QStringLiteral(
                "A queue keeps elements in first-in, first-out order, which makes it the natural "
                "structure for scheduling work and for breadth-first exploration.\n"
                "\n"
                "Topics:\n"
                "- Enqueue and dequeue in O(1)\n"
                "- Circular buffers\n"
                "- Queues built from two stacks\n"
                "- Double-ended queues (deques)\n"
                "- Producer and consumer scenarios\n"
                "\n"
                "Resources:\n"
                "- The stacks and queues chapter of a data structures textbook\n"
                "- The documentation of your language's standard deque type"),
            6,
            45,
            QStringLiteral(
                "Implement the following and give the complexity of every operation.\n"
                "\n"
                "1. Implement a class `RingQueue(capacity)` on a fixed-size array with "
                "`enqueue(x)`, `dequeue()`, `is_full()` and `is_empty()`. Wrap the indices with "
                "the modulo operator.\n"
                "2. Implement a class `StackQueue` that behaves like a queue but uses only two "
                "stacks internally. Explain why dequeue is O(1) amortised.\n"
                "3. Use a deque to implement `window_max(a: list[int], k: int) -> list[int]`. "
                "Example: window_max([1, 3, -1, -3, 5], 3) returns [3, 3, 5].\n"
                "4. Describe in three sentences a real program where a queue is the right choice "
                "and a stack is not."),
        },
        seed::SeedItem{
            QStringLiteral("Hash Tables"),
            QStringLiteral("A hash table maps keys to values through a hash function, giving "
                           "average constant-time lookup, insertion and deletion.\n"
                           "\n"
                           "Topics:\n"
                           "- Hash functions and uniform distribution\n"
                           "- Collisions: separate chaining and open addressing\n"
                           "- Load factor and resizing\n"
                           "- Average and worst-case costs\n"
                           "- Sets and dictionaries in practice\n"
                           "- Counting and grouping with hash maps\n"
                           "\n"
                           "Resources:\n"
                           "- The hashing chapter of a standard algorithms textbook"),
            7,
            90,
            QStringLiteral("Build a small hash map and then use your language's built-in one.\n"
                           "\n"
                           "1. Implement a class `HashMap` with separate chaining: `put(key, "
                           "value)`, `get(key)` and `remove(key)`. Double the bucket count when "
                           "the load factor exceeds 0.75.\n"
                           "2. Implement `two_sum(a: list[int], target: int) -> tuple[int, int]` "
                           "returning the indices of two numbers that add up to target, in O(n). "
                           "Example: two_sum([2, 7, 11, 15], 9) returns (0, 1).\n"
                           "3. Implement `group_anagrams(words: list[str]) -> list[list[str]]`.\n"
                           "4. Explain in a few sentences what happens to lookup time when every "
                           "key hashes to the same bucket.\n"
                           "\n"
                           "Requirements: do not use the built-in dictionary in exercise 1."),
        },
        seed::SeedItem{
            QStringLiteral("Binary Trees"),
            QStringLiteral(
                "A binary tree is a hierarchy in which every node has at most two children, and it "
                "is the shape behind search trees, heaps and expression trees.\n"
                "\n"
                "Topics:\n"
                "- Nodes, edges, height and depth\n"
                "- Full, complete and perfect trees\n"
                "- Preorder, inorder and postorder traversal\n"
                "- Level-order traversal with a queue\n"
                "- Recursive algorithms on trees\n"
                "- Representing a tree in an array\n"
                "\n"
                "Resources:\n"
                "- The trees chapter of a data structures textbook"),
            8,
            60,
            QStringLiteral(
                "Define a `Node` with `value`, `left` and `right`, then implement the following.\n"
                "\n"
                "1. Implement `preorder`, `inorder` and `postorder`, each returning a list of "
                "values. Write inorder a second time without recursion, using an explicit stack.\n"
                "2. Implement `height(root: Node) -> int` where an empty tree has height 0 and a "
                "single node height 1.\n"
                "3. Implement `level_order(root: Node) -> list[list[int]]` returning the values "
                "level by level.\n"
                "4. Implement `is_mirror(root: Node) -> bool` that checks whether the tree is "
                "symmetric around its centre.\n"
                "\n"
                "Bonus: rebuild a tree from its preorder and inorder lists."),
        },
        seed::SeedItem{
            QStringLiteral("Binary Search Trees"),
            QStringLiteral(
                "A binary search tree keeps every left subtree smaller and every right subtree "
                "larger than its node, so searching follows a single path from the root.\n"
                "\n"
                "Topics:\n"
                "- The search tree property\n"
                "- Search, insert and delete\n"
                "- Deleting a node with two children (successor)\n"
                "- Inorder traversal gives sorted order\n"
                "- Minimum, maximum, floor and ceiling\n"
                "- Why an unbalanced tree degrades to O(n)\n"
                "\n"
                "Resources:\n"
                "- The binary search tree chapter of a standard algorithms textbook"),
            9,
            60,
            QStringLiteral(
                "Implement a binary search tree of integers.\n"
                "\n"
                "1. Write a class `BST` with `insert(x)`, `contains(x) -> bool` and `delete(x)`. "
                "Deleting a node with two children must use its inorder successor.\n"
                "2. Implement `is_valid_bst(root: Node) -> bool`. The tree 5 -> (3, 8) with 3 -> "
                "(1, 6) must return False.\n"
                "3. Implement `kth_smallest(root: Node, k: int) -> int` using an inorder walk that "
                "stops early.\n"
                "4. Insert the numbers 1 to 7 in increasing order and draw the resulting tree. "
                "Explain in two or three sentences what this means for the cost of search."),
        },
        seed::SeedItem{
            QStringLiteral("Balanced Trees (AVL + Trie)"),
            QStringLiteral(
                "Balanced search trees keep their height logarithmic by restructuring after "
                "updates, and tries store strings character by character for fast prefix queries.\n"
                "\n"
                "Topics:\n"
                "- Balance factor and height of AVL trees\n"
                "- Left, right and double rotations\n"
                "- Rebalancing after insertion\n"
                "- Trie nodes and child maps\n"
                "- Inserting and searching words\n"
                "- Prefix queries and autocomplete\n"
                "- Memory cost of a trie\n"
                "\n"
                "Resources:\n"
                "- The balanced trees chapter of a standard algorithms textbook\n"
                "- An online visualiser for AVL rotations"),
            10,
            90,
            QStringLiteral(
                "Implement both structures and test them with small examples.\n"
                "\n"
                "1. Add rotations to your BST to make an `AVLTree` with `insert(x)`; keep each "
                "node's height up to date. After inserting 1 to 7 in order, the root must be 4.\n"
                "2. Write `is_balanced(root) -> bool` that checks the AVL property in O(n).\n"
                "3. Implement a class `Trie` with `insert(word)`, `search(word) -> bool` and "
                "`starts_with(prefix) -> bool`.\n"
                "4. Add `complete(prefix) -> list[str]` returning every stored word with that "
                "prefix in alphabetical order. Example: after inserting \"car\", \"cart\" and "
                "\"cat\", complete(\"car\") returns [\"car\", \"cart\"]."),
        },
        seed::SeedItem{
            QStringLiteral("Heaps / Priority Queues"),
            QStringLiteral(
                "A heap is a complete binary tree stored in an array in which every parent is no "
                "larger than its children, giving quick access to the smallest element.\n"
                "\n"
                "Topics:\n"
                "- The heap property and array layout\n"
                "- Sift up and sift down\n"
                "- Building a heap in O(n)\n"
                "- Priority queues\n"
                "- Heap sort\n"
                "- Top-k and merging sorted streams\n"
                "\n"
                "Resources:\n"
                "- The heaps chapter of a standard algorithms textbook"),
            11,
            60,
            QStringLiteral(
                "Implement a binary min-heap and use it to solve the exercises.\n"
                "\n"
                "1. Write a class `MinHeap` over a list with `push(x)`, `pop() -> int` and `peek() "
                "-> int`. The children of index i are at 2i + 1 and 2i + 2.\n"
                "2. Implement `heapify(a: list[int]) -> None` in O(n) by sifting down from the "
                "last parent.\n"
                "3. Implement `k_largest(a: list[int], k: int) -> list[int]` with a heap of size "
                "k. Example: k_largest([3, 1, 5, 12, 2, 11], 3) returns [5, 11, 12] in any order.\n"
                "4. Implement `merge_sorted(lists: list[list[int]]) -> list[int]` that merges k "
                "sorted lists in O(n log k)."),
        },
        seed::SeedItem{
            QStringLiteral("Graphs"),
            QStringLiteral("A graph is a set of vertices joined by edges, and it models networks, "
                           "maps, dependencies and many other relationships between things.\n"
                           "\n"
                           "Topics:\n"
                           "- Vertices, edges and degree\n"
                           "- Directed and undirected graphs\n"
                           "- Weighted and unweighted edges\n"
                           "- Adjacency lists and adjacency matrices\n"
                           "- Paths, cycles and connectivity\n"
                           "- Dense versus sparse graphs\n"
                           "\n"
                           "Resources:\n"
                           "- The graph chapter of a standard algorithms textbook\n"
                           "- An online graph visualiser"),
            12,
            60,
            QStringLiteral(
                "Build the graph class that later exercises in this topic will extend.\n"
                "\n"
                "1. Implement a class `Graph(directed: bool = False)` with `add_vertex(v)`, "
                "`add_edge(u, v, weight=1)`, `neighbors(v) -> list` and `has_edge(u, v) -> bool`, "
                "stored as an adjacency list.\n"
                "2. Add `degree(v) -> int`; for a directed graph also add `in_degree(v)`.\n"
                "3. Write `to_matrix() -> list[list[int]]` and explain in a few sentences when a "
                "matrix is the better representation.\n"
                "4. Load the edges (A, B), (A, C), (B, D), (C, D), (D, E) and print every vertex "
                "with its neighbours.\n"
                "\n"
                "Requirements: adding an edge to an unknown vertex must add that vertex first."),
        },
        seed::SeedItem{
            QStringLiteral("Sorting Algorithms"),
            QStringLiteral(
                "Sorting puts elements in order and is the first step of many other algorithms; "
                "different methods trade simplicity, speed, memory and stability.\n"
                "\n"
                "Topics:\n"
                "- Insertion sort and selection sort\n"
                "- Merge sort and the divide-and-conquer idea\n"
                "- Quicksort and choosing a pivot\n"
                "- Stability and in-place sorting\n"
                "- The O(n log n) lower bound for comparison sorts\n"
                "- Counting sort and radix sort\n"
                "- Built-in library sorts\n"
                "\n"
                "Resources:\n"
                "- The sorting chapters of a standard algorithms textbook\n"
                "- An online animation comparing sorting algorithms"),
            13,
            120,
            QStringLiteral(
                "Implement each algorithm on lists of integers and compare them.\n"
                "\n"
                "1. Implement `insertion_sort(a)` and explain why it is fast on nearly sorted "
                "input.\n"
                "2. Implement `merge_sort(a) -> list[int]` and state its time and extra space.\n"
                "3. Implement `quicksort(a)` in place with a random pivot. What input makes a "
                "first-element pivot degrade to O(n^2)?\n"
                "4. Implement `counting_sort(a, max_value)` for non-negative integers.\n"
                "5. Time all four on 10,000 random numbers and on 10,000 already sorted numbers, "
                "and summarise the results in a short table.\n"
                "\n"
                "Bonus: make merge sort stable and show it with pairs sorted by their first "
                "element."),
        },
        seed::SeedItem{
            QStringLiteral("Searching Algorithms"),
            QStringLiteral("Searching finds a value or a position in a collection; on sorted data, "
                           "binary search halves the remaining range with every comparison.\n"
                           "\n"
                           "Topics:\n"
                           "- Linear search\n"
                           "- Binary search on a sorted array\n"
                           "- Lower and upper bounds\n"
                           "- Off-by-one errors and loop invariants\n"
                           "- Binary search on the answer\n"
                           "- Searching a rotated sorted array\n"
                           "\n"
                           "Resources:\n"
                           "- The searching chapter of a standard algorithms textbook"),
            14,
            45,
            QStringLiteral(
                "Implement each function iteratively and test the edge cases.\n"
                "\n"
                "1. Implement `binary_search(a: list[int], x: int) -> int` returning the index of "
                "x or -1. Test an empty list, a single element and a missing value.\n"
                "2. Implement `lower_bound(a, x) -> int` returning the first index whose value is "
                "at least x. Example: lower_bound([1, 2, 2, 4], 2) returns 1.\n"
                "3. Implement `search_rotated(a, x) -> int` for a sorted array rotated at an "
                "unknown point, such as [4, 5, 6, 1, 2, 3], in O(log n).\n"
                "4. Use binary search on the answer to compute the integer square root of n "
                "without calling a library function."),
        },
        seed::SeedItem{
            QStringLiteral("Graph Traversals (BFS + DFS)"),
            QStringLiteral(
                "Breadth-first and depth-first search visit every reachable vertex of a graph in a "
                "systematic order, and most graph algorithms are built on one of them.\n"
                "\n"
                "Topics:\n"
                "- Breadth-first search with a queue\n"
                "- Depth-first search, recursive and with a stack\n"
                "- Visited sets and avoiding revisits\n"
                "- Shortest paths in unweighted graphs\n"
                "- Connected components\n"
                "- Cycle detection\n"
                "- Topological sort of a directed acyclic graph\n"
                "\n"
                "Resources:\n"
                "- The graph search chapter of a standard algorithms textbook"),
            15,
            90,
            QStringLiteral(
                "Extend the `Graph` class you wrote for the Graphs item with the following "
                "methods.\n"
                "\n"
                "1. Add `bfs(start) -> list` returning vertices in the order visited, and "
                "`dfs(start) -> list` using an explicit stack.\n"
                "2. Add `shortest_path(u, v) -> list` that uses BFS to return the vertices of a "
                "path with the fewest edges, or an empty list when v cannot be reached.\n"
                "3. Add `components() -> list[list]` for undirected graphs.\n"
                "4. Add `has_cycle() -> bool` for directed graphs using the white, grey and black "
                "colouring.\n"
                "5. Add `topological_order() -> list` and test it on the tasks: shop before cook, "
                "cook before eat, set table before eat.\n"
                "\n"
                "Requirements: every method runs in O(V + E)."),
        },
        seed::SeedItem{
            QStringLiteral("Shortest Path Algorithms"),
            QStringLiteral("Shortest path algorithms find the cheapest route between vertices of a "
                           "weighted graph, which underlies route planning and network routing.\n"
                           "\n"
                           "Topics:\n"
                           "- Relaxation of edges\n"
                           "- Dijkstra's algorithm with a priority queue\n"
                           "- Why negative weights break Dijkstra\n"
                           "- Bellman-Ford and negative cycles\n"
                           "- Floyd-Warshall for all pairs\n"
                           "- Rebuilding the path from predecessors\n"
                           "\n"
                           "Resources:\n"
                           "- The shortest paths chapter of a standard algorithms textbook"),
            16,
            90,
            QStringLiteral(
                "Use a weighted version of your graph class for every exercise.\n"
                "\n"
                "1. Implement `dijkstra(graph, source) -> dict` returning the distance to every "
                "reachable vertex, using a binary heap. State its complexity.\n"
                "2. Extend it to return predecessors and write `path_to(target) -> list` that "
                "rebuilds the route.\n"
                "3. Implement `bellman_ford(graph, source)` and make it report a negative cycle.\n"
                "4. Give a small graph with one negative edge on which Dijkstra returns a wrong "
                "distance, and explain why in a few sentences.\n"
                "\n"
                "Bonus: implement Floyd-Warshall and compare its running time with running "
                "Dijkstra from every vertex."),
        },
        seed::SeedItem{
            QStringLiteral("Minimum Spanning Trees"),
            QStringLiteral("A minimum spanning tree connects all vertices of a weighted undirected "
                           "graph with the smallest total edge weight and no cycles.\n"
                           "\n"
                           "Topics:\n"
                           "- Spanning trees and the cut property\n"
                           "- Kruskal's algorithm\n"
                           "- Union-find with path compression and union by rank\n"
                           "- Prim's algorithm with a priority queue\n"
                           "- Applications: network design and clustering\n"
                           "\n"
                           "Resources:\n"
                           "- The minimum spanning tree chapter of a standard algorithms textbook"),
            17,
            60,
            QStringLiteral(
                "Implement both classic algorithms and check that they agree.\n"
                "\n"
                "1. Implement a class `UnionFind(n)` with `find(x)` and `union(a, b) -> bool`, "
                "using path compression and union by rank.\n"
                "2. Implement `kruskal(vertices, edges) -> list` returning the tree's edges, where "
                "each edge is (weight, u, v).\n"
                "3. Implement `prim(graph, start) -> int` returning the total weight of the tree.\n"
                "4. Run both on the edges (1, A, B), (4, A, C), (3, B, C), (2, B, D), (5, C, D); "
                "both must give a total weight of 6.\n"
                "5. Explain in a few sentences why a minimum spanning tree is not always a "
                "shortest path tree."),
        },
        seed::SeedItem{
            QStringLiteral("Dynamic Programming"),
            QStringLiteral("Dynamic programming solves problems with overlapping subproblems by "
                           "solving each subproblem once and storing its answer, either top-down "
                           "with memoisation or bottom-up with a table.\n"
                           "\n"
                           "Topics:\n"
                           "- Optimal substructure and overlapping subproblems\n"
                           "- Memoisation versus tabulation\n"
                           "- Defining states and transitions\n"
                           "- One-dimensional problems: stairs and coin change\n"
                           "- Two-dimensional problems: grids and edit distance\n"
                           "- The 0/1 knapsack\n"
                           "- Reducing memory to one row\n"
                           "\n"
                           "Resources:\n"
                           "- The dynamic programming chapter of a standard algorithms textbook\n"
                           "- A problem set on an online judge, dynamic programming section"),
            18,
            120,
            QStringLiteral(
                "For each problem, write down the state and the transition before coding.\n"
                "\n"
                "1. Implement `climb(n) -> int`, the number of ways to climb n stairs taking 1 or "
                "2 steps. Example: climb(5) returns 8.\n"
                "2. Implement `min_coins(coins, amount) -> int`, returning -1 when the amount "
                "cannot be made. Example: min_coins([1, 3, 4], 6) returns 2.\n"
                "3. Implement `edit_distance(a: str, b: str) -> int`. Example: "
                "edit_distance(\"kitten\", \"sitting\") returns 3.\n"
                "4. Implement `knapsack(weights, values, capacity) -> int` bottom-up, then reduce "
                "it to a single row.\n"
                "\n"
                "Bonus: print the items chosen by the knapsack, not only the best value."),
        },
        seed::SeedItem{
            QStringLiteral("Greedy Algorithms"),
            QStringLiteral(
                "A greedy algorithm makes the locally best choice at every step; it is fast and "
                "simple, but correct only when the problem has the greedy-choice property.\n"
                "\n"
                "Topics:\n"
                "- The greedy-choice property\n"
                "- Activity selection by earliest finish time\n"
                "- Interval scheduling and merging\n"
                "- Huffman coding\n"
                "- Fractional knapsack\n"
                "- Proving a greedy choice with an exchange argument\n"
                "- When greedy fails\n"
                "\n"
                "Resources:\n"
                "- The greedy algorithms chapter of a standard algorithms textbook"),
            19,
            60,
            QStringLiteral("Solve each problem greedily and justify the choice you make.\n"
                           "\n"
                           "1. Implement `max_activities(intervals: list[tuple[int, int]]) -> "
                           "int`. Example: [(1, 4), (3, 5), (0, 6), (5, 7), (8, 9)] returns 3.\n"
                           "2. Implement `merge_intervals(intervals) -> list`. Example: [(1, 3), "
                           "(2, 6), (8, 10)] returns [(1, 6), (8, 10)].\n"
                           "3. Implement `huffman_codes(freq: dict[str, int]) -> dict[str, str]` "
                           "with a min-heap and check that no code is a prefix of another.\n"
                           "4. Show with coins [1, 3, 4] and amount 6 that greedy coin change can "
                           "fail, and explain in a few sentences why it works for [1, 5, 10, 25]."),
        },
    },
};

} // namespace seeds
