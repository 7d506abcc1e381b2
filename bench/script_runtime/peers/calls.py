def mix(a, b):
    return (a * 3 + b) % 1000003
s = 0
for i in range(5000000):
    s = mix(s, i)
print(s)
