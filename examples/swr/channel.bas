# basic package: every cell is set inactive by the routing (ISWRONLY 1)
FREE
CONSTANT 1
-999.0
CONSTANT 15.0
