class P:
    __slots__ = ("x", "y", "z")
    def __init__(self):
        self.x, self.y, self.z = 3, 4, 5
p = P()
s = 0
for i in range(5000000):
    s = (s + p.x * p.y + p.z + i) % 1000003
print(s)
