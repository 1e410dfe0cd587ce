! gfortran's formatted I/O on the work of bench/layout_bench.cpp:
!   10**6 single-precision values written with F10.5, ten to a line;
!   10**5 records read with (5A1,1X,60A1) into 1- and 4-character cells.
! Built and run by bench/run_fortran_compare.sh (not by CMake).
program layout_bench
  implicit none
  integer, parameter :: nval = 1000000, nrec = 100000, reps = 5
  real(4), allocatable :: v(:)
  character(len=1) :: id1(5), resp1(60)
  character(len=4) :: id4(5), resp4(60)
  character(len=66) :: line
  integer :: k, r
  integer(8) :: rate
  character(len=*), parameter :: datafile = '/tmp/kvq_bench_responses_f.dat'

  allocate(v(nval))
  call random_seed()
  call random_number(v)
  v = 200.0 * v - 100.0

  ! the response file
  open(20, file=datafile, status='replace', action='write')
  do r = 1, nrec
    write(line(1:6), '(I5.5,1X)') mod(r - 1, 100000)
    do k = 1, 60
      line(6 + k:6 + k) = achar(iachar('0') + mod(r * 7 + k * 13, 4))
    end do
    write(20, '(A)') line
  end do
  close(20)

  call system_clock(count_rate=rate)
  call time_writes(.false., ' gfortran write 10**6 values F10.5, ten per write: ')
  call time_writes(.true.,  ' gfortran write 10**6 values F10.5, one write:      ')
  call time_reads(id1, resp1, ' gfortran read 10**5 records (5A1,1X,60A1), 1-char cells: ')
  call time_reads(id4, resp4, ' gfortran read 10**5 records (5A1,1X,60A1), 4-char cells: ')

contains

  subroutine time_writes(one_write, label)
    logical, intent(in) :: one_write
    character(len=*), intent(in) :: label
    integer :: i, rep
    integer(8) :: t0, t1
    real(8) :: best
    best = huge(1d0)
    do rep = 1, reps
      open(10, file='/dev/null', action='write')
      call system_clock(t0)
      if (one_write) then
        write(10, '(10F10.5)') v
      else
        do i = 1, nval, 10
          write(10, '(10F10.5)') v(i:i + 9)
        end do
      end if
      call system_clock(t1)
      close(10)
      best = min(best, dble(t1 - t0) / dble(rate))
    end do
    write(*, '(A,F9.1,A)') label, best * 1000, ' ms'
  end subroutine time_writes

  subroutine time_reads(id, resp, label)
    character(len=*), intent(out) :: id(:), resp(:)
    character(len=*), intent(in) :: label
    integer :: n, ios, rep
    integer(8) :: t0, t1
    real(8) :: best
    best = huge(1d0)
    do rep = 1, reps
      open(11, file=datafile, status='old', action='read')
      call system_clock(t0)
      n = 0
      do
        read(11, '(5A1,1X,60A1)', iostat=ios) id, resp
        if (ios /= 0) exit
        n = n + 1
      end do
      call system_clock(t1)
      close(11)
      if (n /= nrec) stop 'wrong record count'
      best = min(best, dble(t1 - t0) / dble(rate))
    end do
    write(*, '(A,F9.1,A)') label, best * 1000, ' ms'
  end subroutine time_reads

end program layout_bench
