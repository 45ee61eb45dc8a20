ï»¿$100 = 80.000
$101=80=3
[MSG:hello]
$999=1 (unknown)
no setting here
$32=1