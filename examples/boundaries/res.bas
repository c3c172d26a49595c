# all active; heads start at 22 m
FREE
CONSTANT 1
-999
CONSTANT 22
