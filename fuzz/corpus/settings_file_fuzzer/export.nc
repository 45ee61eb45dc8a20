$0=10 (Step pulse time)
$1= (Step idle delay)
$11=0.010 (Junction deviation)
$24=1e3 (Homing feed)
