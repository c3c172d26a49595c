# all cells active; heads start at 20 m
FREE
CONSTANT 1
CONSTANT 1
-999
CONSTANT 20
CONSTANT 20
