! Writes the expected print and save layouts for arrayprint_test.cpp.
! Build and run from this directory:  gfortran gen_expected.f90 -o /tmp/gen && /tmp/gen
! Each routine writes the layouts exactly as the print codes state them;
! gfortran's formatted output is the reference for the value editing.
module gen
  implicit none
  ! Rounding of decimal ties: the fixtures must come out the same under
  ! 'NEAREST' and 'COMPATIBLE' (the test data hold no ties).
  character(len=16) :: rmode = 'NEAREST'
contains
  ! Test value of column j, row i: an integer over a divisor, with the
  ! integer scaled, so that rows mix fixed and exponent forms.
  real function val(j, i)
    integer, intent(in) :: j, i
    integer :: n, s
    integer, parameter :: m(7) = [1, 1, 1, 1000, 1, 100, 10000]
    integer, parameter :: d(7) = [1, 7, 999, 3, 100000, 13, 11]
    n = mod(j*37 + i*101, 199) - 60
    s = mod(j + 2*i, 7) + 1
    val = real(n*m(s)) / real(d(s))
  end function

  integer function ival(j, i)
    integer, intent(in) :: j, i
    ival = mod(j*53 + i*17, 211) - 40
  end function

  subroutine colheader(first, last, lead, ncpl, ncpc, iu)
    integer, intent(in) :: first, last, lead, ncpl, ncpc, iu
    character(len=130) :: buf
    integer :: w, nlines, l, n, p, c1, c2
    write(iu, '(1X)')
    w = lead + ncpc*min(ncpl, last - first + 1)
    if (w <= 130) then
      nlines = (last - first)/ncpl + 1
      do l = 1, nlines
        buf = ' '
        p = lead
        c1 = first + (l - 1)*ncpl
        c2 = min(c1 + ncpl - 1, last)
        do n = c1, c2
          p = p + ncpc
          buf(p:p) = achar(48 + mod(n, 10))
          if (n/10 /= 0) then
            buf(p-1:p-1) = achar(48 + mod(n/10, 10))
            if (n/100 /= 0) buf(p-2:p-2) = achar(48 + mod(n/100, 10))
          end if
          if (n/1000 /= 0) then
            if (n/1000 <= 9) then
              buf(p-3:p-3) = achar(48 + n/1000)
            else
              buf(p-3:p-3) = 'X'
            end if
          end if
        end do
        write(iu, '(1X,A)') buf(1:p)
      end do
    end if
    write(iu, '(1X,A)') repeat('.', min(w, 130))
  end subroutine

  subroutine title(iu, text, kstp, kper, lay)
    integer, intent(in) :: iu, kstp, kper, lay
    character(len=16), intent(in) :: text
    if (lay > 0) then
      write(iu, '("1",/,2X,A," IN LAYER ",I3," AT END OF TIME STEP ",I3," IN STRESS PERIOD ",I4,/,2X,75("-"))') &
        text, lay, kstp, kper
    else if (lay < 0) then
      write(iu, '("1",/,1X,A," FOR CROSS SECTION AT END OF TIME STEP",I3," IN STRESS PERIOD ",I4,/,1X,79("-"))') &
        text, kstp, kper
    end if
  end subroutine

  ! code: values per line, row line (wrap), row line (strip), continuation,
  ! header lead (wrap, strip), chars per column.
  subroutine realcode(code, n, wrow, srow, cont, wl, sl, cpc)
    integer, intent(in) :: code
    integer, intent(out) :: n, wl, sl, cpc
    character(len=*), intent(out) :: wrow, srow, cont
    select case (code)
    case (1)
      n = 11; wl = 0; sl = 0; cpc = 11
      wrow = '1X,I3,2X,1P,G10.3,10(1X,G10.3)'
      srow = '1X,I3,2X,1P,G10.3,10(1X,G10.3)'
      cont = '5X,11(1X,G10.3)'
    case (2)
      n = 9; wl = 0; sl = 0; cpc = 14
      wrow = '1X,I3,2X,1P,G13.6,8(1X,G13.6)'
      srow = '1X,I3,2X,1P,G13.6,8(1X,G13.6)'
      cont = '5X,9(1X,G13.6)'
    case (3)
      n = 15; wl = 3; sl = 3; cpc = 8
      wrow = '1X,I3,1X,15(1X,F7.1)'
      srow = '1X,I3,1X,15(1X,F7.1)'
      cont = '5X,15(1X,F7.1)'
    case (4)
      n = 15; wl = 3; sl = 3; cpc = 8
      wrow = '1X,I3,1X,15(1X,F7.2)'
      srow = '1X,I3,1X,15(1X,F7.2)'
      cont = '5X,15(1X,F7.2)'
    case (5)
      n = 15; wl = 3; sl = 3; cpc = 8
      wrow = '1X,I3,1X,15(1X,F7.3)'
      srow = '1X,I3,1X,15(1X,F7.3)'
      cont = '5X,15(1X,F7.3)'
    case (6)
      n = 15; wl = 3; sl = 3; cpc = 8
      wrow = '1X,I3,1X,15(1X,F7.4)'
      srow = '1X,I3,1X,15(1X,F7.4)'
      cont = '5X,15(1X,F7.4)'
    case (7)
      n = 20; wl = 3; sl = 3; cpc = 6
      wrow = '1X,I3,1X,20(1X,F5.0)'
      srow = '1X,I3,1X,20(1X,F5.0)'
      cont = '5X,20(1X,F5.0)'
    case (8)
      n = 20; wl = 3; sl = 3; cpc = 6
      wrow = '1X,I3,1X,20(1X,F5.1)'
      srow = '1X,I3,1X,20(1X,F5.1)'
      cont = '5X,20(1X,F5.1)'
    case (9)
      n = 20; wl = 3; sl = 3; cpc = 6
      wrow = '1X,I3,1X,20(1X,F5.2)'
      srow = '1X,I3,1X,20(1X,F5.2)'
      cont = '5X,20(1X,F5.2)'
    case (10)
      n = 20; wl = 3; sl = 3; cpc = 6
      wrow = '1X,I3,1X,20(1X,F5.3)'
      srow = '1X,I3,1X,20(1X,F5.3)'
      cont = '5X,20(1X,F5.3)'
    case (11)
      n = 20; wl = 3; sl = 3; cpc = 6
      wrow = '1X,I3,1X,20(1X,F5.4)'
      srow = '1X,I3,1X,20(1X,F5.4)'
      cont = '5X,20(1X,F5.4)'
    case (12)
      n = 10; wl = 0; sl = 0; cpc = 12
      wrow = '1X,I3,2X,1P,G11.4,9(1X,G11.4)'
      srow = '1X,I3,2X,1P,G11.4,9(1X,G11.4)'
      cont = '5X,10(1X,G11.4)'
    case (13)
      n = 10; wl = 3; sl = 3; cpc = 7
      wrow = '1X,I3,1X,10(1X,F6.0)'
      srow = '1X,I3,1X,10(1X,F6.0)'
      cont = '5X,10(1X,F6.0)'
    case (14)
      n = 10; wl = 3; sl = 3; cpc = 7
      wrow = '1X,I3,1X,10(1X,F6.1)'
      srow = '1X,I3,1X,10(1X,F6.1)'
      cont = '5X,10(1X,F6.1)'
    case (15)
      n = 10; wl = 3; sl = 3; cpc = 7
      wrow = '1X,I3,1X,10(1X,F6.2)'
      srow = '1X,I3,1X,10(1X,F6.2)'
      cont = '5X,10(1X,F6.2)'
    case (16)
      n = 10; wl = 3; sl = 3; cpc = 7
      wrow = '1X,I3,1X,10(1X,F6.3)'
      srow = '1X,I3,1X,10(1X,F6.3)'
      cont = '5X,10(1X,F6.3)'
    case (17)
      n = 10; wl = 3; sl = 3; cpc = 7
      wrow = '1X,I3,1X,10(1X,F6.4)'
      srow = '1X,I3,1X,10(1X,F6.4)'
      cont = '5X,10(1X,F6.4)'
    case (18)
      n = 10; wl = 3; sl = 3; cpc = 7
      wrow = '1X,I3,1X,10(1X,F6.5)'
      srow = '1X,I3,1X,10(1X,F6.5)'
      cont = '5X,10(1X,F6.5)'
    case (19)
      n = 5; wl = 0; sl = 3; cpc = 13
      wrow = '1X,I3,2X,1P,G12.5,4(1X,G12.5)'
      srow = '1X,I3,1X,1P,G12.5,4(1X,G12.5)'
      cont = '5X,5(1X,G12.5)'
    case (20)
      n = 6; wl = 0; sl = 3; cpc = 12
      wrow = '1X,I3,2X,1P,G11.4,5(1X,G11.4)'
      srow = '1X,I3,1X,1P,G11.4,5(1X,G11.4)'
      cont = '5X,6(1X,G11.4)'
    case (21)
      n = 7; wl = 0; sl = 3; cpc = 10
      wrow = '1X,I3,2X,1P,G9.2,6(1X,G9.2)'
      srow = '1X,I3,1X,1P,G9.2,6(1X,G9.2)'
      cont = '5X,7(1X,G9.2)'
    case default
      stop 'code not in the generator'
    end select
  end subroutine

  subroutine wrap(v, ncol, nrow, text, kstp, kper, lay, code, iu)
    integer, intent(in) :: ncol, nrow, kstp, kper, lay, code, iu
    real, intent(in) :: v(ncol, nrow)
    character(len=16), intent(in) :: text
    character(len=60) :: wrow, srow, cont
    integer :: n, wl, sl, cpc, i, j
    call title(iu, text, kstp, kper, lay)
    call realcode(code, n, wrow, srow, cont, wl, sl, cpc)
    call colheader(1, ncol, wl, n, cpc, iu)
    do i = 1, nrow
      write(iu, '(' // trim(wrow) // ':/(' // trim(cont) // '))') i, (v(j, i), j = 1, ncol)
    end do
  end subroutine

  subroutine strip(v, ncol, nrow, text, kstp, kper, lay, code, iu)
    integer, intent(in) :: ncol, nrow, kstp, kper, lay, code, iu
    real, intent(in) :: v(ncol, nrow)
    character(len=16), intent(in) :: text
    character(len=60) :: wrow, srow, cont
    integer :: n, wl, sl, cpc, i, j, s, j1, j2
    call realcode(code, n, wrow, srow, cont, wl, sl, cpc)
    do s = 1, (ncol - 1)/n + 1
      j1 = 1 + (s - 1)*n
      j2 = min(s*n, ncol)
      call title(iu, text, kstp, kper, lay)
      call colheader(j1, j2, sl, n, cpc, iu)
      do i = 1, nrow
        write(iu, '(' // trim(srow) // ')') i, (v(j, i), j = j1, j2)
      end do
    end do
  end subroutine

  subroutine intprint(v, ncol, nrow, w, n, iu)
    integer, intent(in) :: ncol, nrow, w, n, iu
    integer, intent(in) :: v(ncol, nrow)
    character(len=80) :: fmt
    integer :: i, j
    call colheader(1, ncol, 4, n, w + 1, iu)
    write(fmt, '("(1X,I3,1X,",I0,"(1X,I",I0,"):/(5X,",I0,"(1X,I",I0,")))")') n, w, n, w
    do i = 1, nrow
      write(iu, fmt) i, (v(j, i), j = 1, ncol)
    end do
  end subroutine
end module

program gen_expected
  use gen
  implicit none
  real, allocatable :: a(:, :)
  integer, allocatable :: ia(:, :)
  integer :: i, j, iu, code
  character(len=20) :: savfmt

  if (command_argument_count() > 0) call get_command_argument(1, rmode)

  ! Every real code, wrap (layer title) and strip (cross-section title),
  ! 23 columns, one after the other.
  call fill(23, 3)
  open(newunit=iu, file='wrap_all_codes.txt', status='replace', round=rmode)
  do code = 1, 21
    call wrap(a, 23, 3, '            HEAD', 1, 2, 3, code, iu)
  end do
  close(iu)
  open(newunit=iu, file='strip_all_codes.txt', status='replace', round=rmode)
  do code = 1, 21
    call strip(a, 23, 3, '            HEAD', 1, 2, -1, code, iu)
  end do
  close(iu)

  ! Wrap, code 12, layer title; 25 columns: three lines per row.
  call fill(25, 3)
  open(newunit=iu, file='wrap_c12_layer.txt', status='replace', round=rmode)
  call wrap(a, 25, 3, '            HEAD', 3, 4, 2, 12, iu)
  close(iu)
  ! Wrap, code 3 (F7.1, too-wide values as asterisks), cross-section title.
  call fill(17, 2)
  open(newunit=iu, file='wrap_c3_xsec.txt', status='replace', round=rmode)
  call wrap(a, 17, 2, '        DRAWDOWN', 1, 1, -1, 3, iu)
  close(iu)
  ! Wrap, code 1 and code 21, no title.
  call fill(12, 2)
  open(newunit=iu, file='wrap_c1_c21.txt', status='replace', round=rmode)
  call wrap(a, 12, 2, '            HEAD', 0, 0, 0, 1, iu)
  call wrap(a, 12, 2, '            HEAD', 0, 0, 0, 21, iu)
  close(iu)
  ! Wrap, code 18: 1.0 is too wide, 0.5 has no leading zero.
  deallocate(a)
  allocate(a(4, 1))
  a(:, 1) = [1.0, 0.5, -0.5, 0.123456]
  open(newunit=iu, file='wrap_c18.txt', status='replace', round=rmode)
  call wrap(a, 4, 1, '            HEAD', 0, 0, 0, 18, iu)
  close(iu)
  ! Strip, code 12, layer title: strips of 10, 10 and 5 columns.
  call fill(25, 2)
  open(newunit=iu, file='strip_c12_layer.txt', status='replace', round=rmode)
  call strip(a, 25, 2, '            HEAD', 5, 2, 1, 12, iu)
  close(iu)
  ! Strip, code 20, cross section: first value at character 6.
  call fill(8, 2)
  open(newunit=iu, file='strip_c20_xsec.txt', status='replace', round=rmode)
  call strip(a, 8, 2, '        DRAWDOWN', 2, 7, -1, 20, iu)
  close(iu)
  ! Integer codes 8 (I4, 15 a line), 1 (I1, 60 a line) and 6 (I11).
  call ifill(30, 2)
  open(newunit=iu, file='int_c8.txt', status='replace', round=rmode)
  call intprint(ia, 30, 2, 4, 15, iu)
  close(iu)
  deallocate(ia)
  allocate(ia(65, 1))
  do j = 1, 65
    ia(j, 1) = mod(j, 11)
  end do
  open(newunit=iu, file='int_c1.txt', status='replace', round=rmode)
  call intprint(ia, 65, 1, 1, 60, iu)
  close(iu)
  call ifill(12, 2)
  open(newunit=iu, file='int_c6.txt', status='replace', round=rmode)
  call intprint(ia, 12, 2, 11, 10, iu)
  close(iu)
  ! Column headers with four- and five-digit column numbers, and one too wide.
  open(newunit=iu, file='colheader.txt', status='replace', round=rmode)
  call colheader(995, 1012, 3, 15, 8, iu)
  call colheader(9995, 10012, 0, 10, 12, iu)
  call colheader(1, 20, 0, 20, 12, iu)
  close(iu)
  ! Formatted saves: label line, then each row under the layout.
  call fill(25, 2)
  savfmt = '(10G12.4)'
  open(newunit=iu, file='save_real_label.txt', status='replace', round=rmode)
  write(iu, '(1X,2I5,1P,2E15.6,1X,A,3I6,1X,A)') 3, 2, 1.5, 11.5, '            HEAD', 25, 2, 4, savfmt
  do i = 1, 2
    write(iu, savfmt) (a(j, i), j = 1, 25)
  end do
  close(iu)
  call ifill(12, 3)
  savfmt = '(5I6)'
  open(newunit=iu, file='save_int_nolabel.txt', status='replace', round=rmode)
  do i = 1, 3
    write(iu, savfmt) (ia(j, i), j = 1, 12)
  end do
  close(iu)

contains
  subroutine fill(nc, nr)
    integer, intent(in) :: nc, nr
    integer :: ii, jj
    if (allocated(a)) deallocate(a)
    allocate(a(nc, nr))
    do ii = 1, nr
      do jj = 1, nc
        a(jj, ii) = val(jj, ii)
      end do
    end do
  end subroutine
  subroutine ifill(nc, nr)
    integer, intent(in) :: nc, nr
    integer :: ii, jj
    if (allocated(ia)) deallocate(ia)
    allocate(ia(nc, nr))
    do ii = 1, nr
      do jj = 1, nc
        ia(jj, ii) = ival(jj, ii)
      end do
    end do
  end subroutine
end program
