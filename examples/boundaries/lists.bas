# all cells active; heads start at 25 m
FREE
CONSTANT 1
-999
CONSTANT 25
