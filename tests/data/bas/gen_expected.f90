! Expected listing texts of the volumetric budget table and the time summary,
! written with the layouts of the listing file.  Build and run:
!   gfortran -ffree-line-length-none gen_expected.f90 -o gen && ./gen
program gen_expected
  implicit none
  character(len=16) :: names(3)
  real :: val(4, 3), pct
  integer :: u

  open (newunit=u, file='budget_tables.txt', status='replace')
  ! table 1: DELT 2, step 3 of period 2
  names(1) = '         STORAGE'
  names(2) = '   CONSTANT HEAD'
  val = 0.0
  call add(val(:, 1), 0.025, 0.0, 2.0)
  call add(val(:, 2), 5.0e11, 499999.5, 2.0)
  call table(u, 2, names, val, 3, 2, pct)
  write (u, '(A,F12.6)') 'BUDPERCENT ', pct
  ! table 2: DELT 1; rate in 10, rate out 9
  names(1) = '           WELLS'
  names(2) = '          DRAINS'
  val = 0.0
  call add(val(:, 1), 10.0, 0.0, 1.0)
  call add(val(:, 2), 0.0, 9.0, 1.0)
  call table(u, 2, names, val, 1, 1, pct)
  write (u, '(A,F12.6)') 'BUDPERCENT ', pct
  ! table 3: one row, twice: IN - OUT = -0.05 per step
  names(1) = '   RIVER LEAKAGE'
  val = 0.0
  call add(val(:, 1), 1.0, 1.05, 1.0)
  call add(val(:, 1), 1.0, 1.05, 1.0)
  call table(u, 1, names, val, 2, 1, pct)
  write (u, '(A,F12.6)') 'BUDPERCENT ', pct
  close (u)

  open (newunit=u, file='time_summary.txt', status='replace')
  call timesum(u, 1, 1, 4, 1.0, 3.0, 10.0)
  call timesum(u, 2, 3, 0, 1.5, 2.5, 12.5)
  call timesum(u, 4, 5, 5, 0.25, 1.0, 100.0)
  close (u)

contains

  subroutine add(v, rin, rout, delt)
    real, intent(inout) :: v(4)
    real, intent(in) :: rin, rout, delt
    v(3) = rin
    v(4) = rout
    v(1) = v(1) + rin*delt
    v(2) = v(2) + rout*delt
  end subroutine

  function vtext(v) result(s)
    real, intent(in) :: v
    character(len=17) :: s
    if (v /= 0.0 .and. (v >= 9.99999e11 .or. v < 0.1)) then
      write (s, '(1P,E17.4)') v
    else
      write (s, '(F17.4)') v
    end if
  end function

  function dtext(v) result(s)
    real, intent(in) :: v
    character(len=17) :: s
    if (abs(v) /= 0.0 .and. (abs(v) >= 9.99999e10 .or. abs(v) < 0.1)) then
      write (s, '(1P,E17.4)') v
    else
      write (s, '(F17.4)') v
    end if
  end function

  subroutine table(u, m, names, val, kstp, kper, pct)
    integer, intent(in) :: u, m, kstp, kper
    character(len=16), intent(in) :: names(:)
    real, intent(in) :: val(:, :)
    real, intent(out) :: pct
    real :: tot(4), diffv, diffr, avg, pctv
    integer :: l, c
    tot = 0.0
    do l = 1, m
      do c = 1, 4
        tot(c) = tot(c) + val(c, l)
      end do
    end do
    write (u, '("1",/,2X,"VOLUMETRIC BUDGET FOR ENTIRE MODEL AT END OF"," TIME STEP",I5,", STRESS PERIOD",I4,/,2X,78("-"))') kstp, kper
    write (u, '(1X,/,5X,"CUMULATIVE VOLUMES",6X,"L**3",7X,"RATES FOR THIS TIME STEP",6X,"L**3/T",/,5X,18("-"),17X,24("-"),/,/,11X,"IN:",38X,"IN:",/,11X,"---",38X,"---")')
    do l = 1, m
      write (u, '(1X,3X,A16," =",A17,6X,A16," =",A17)') names(l), vtext(val(1, l)), names(l), vtext(val(3, l))
    end do
    write (u, '(1X,/,12X,"TOTAL IN =",A,14X,"TOTAL IN =",A)') vtext(tot(1)), vtext(tot(3))
    write (u, '(1X,/,10X,"OUT:",37X,"OUT:",/,10X,4("-"),37X,4("-"))')
    do l = 1, m
      write (u, '(1X,3X,A16," =",A17,6X,A16," =",A17)') names(l), vtext(val(2, l)), names(l), vtext(val(4, l))
    end do
    write (u, '(1X,/,11X,"TOTAL OUT =",A,13X,"TOTAL OUT =",A)') vtext(tot(2)), vtext(tot(4))
    diffv = tot(1) - tot(2)
    avg = (tot(1) + tot(2))/2.0
    pctv = 0.0
    if (avg /= 0.0) pctv = 100.0*diffv/avg
    diffr = tot(3) - tot(4)
    avg = (tot(3) + tot(4))/2.0
    pct = 0.0
    if (avg /= 0.0) pct = 100.0*diffr/avg
    write (u, '(1X,/,12X,"IN - OUT =",A,14X,"IN - OUT =",A)') dtext(diffv), dtext(diffr)
    write (u, '(1X,/,1X,"PERCENT DISCREPANCY =",F15.2,5X,"PERCENT DISCREPANCY =",F15.2,/,/,/)') pctv, pct
  end subroutine

  subroutine timesum(u, kstp, kper, itmuni, delt, pertim, totim)
    integer, intent(in) :: u, kstp, kper, itmuni
    real, intent(in) :: delt, pertim, totim
    real :: cnv, s(3), mn(3), h(3), d(3), y(3), t(3)
    integer :: i
    write (u, '(1X,/,/,/,9X,"TIME SUMMARY AT END OF TIME STEP",I5," IN STRESS PERIOD ",I4)') kstp, kper
    if (itmuni < 1 .or. itmuni > 5) then
      write (u, '(21X,"     TIME STEP LENGTH =",G15.6,/,21X,"   STRESS PERIOD TIME =",G15.6,/,21X,"TOTAL SIMULATION TIME =",G15.6)') delt, pertim, totim
      return
    end if
    select case (itmuni)
    case (1); cnv = 1.0
    case (2); cnv = 60.0
    case (3); cnv = 3600.0
    case (4); cnv = 86400.0
    case (5); cnv = 31557600.0
    end select
    t = (/delt, pertim, totim/)
    do i = 1, 3
      s(i) = cnv*t(i)
      mn(i) = s(i)/60.0
      h(i) = mn(i)/60.0
      d(i) = h(i)/24.0
      y(i) = d(i)/365.25
    end do
    write (u, '(19X," SECONDS     MINUTES      HOURS",7X,"DAYS        YEARS",/,20X,59("-"))')
    write (u, '(1X,"  TIME STEP LENGTH",1P,5G12.5)') s(1), mn(1), h(1), d(1), y(1)
    write (u, '(1X,"STRESS PERIOD TIME",1P,5G12.5)') s(2), mn(2), h(2), d(2), y(2)
    write (u, '(1X,"        TOTAL TIME",1P,5G12.5)') s(3), mn(3), h(3), d(3), y(3)
  end subroutine
end program
